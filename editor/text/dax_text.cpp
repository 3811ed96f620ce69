#include "editor/text/dax_text.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_editor_view.h"
#include "editor/text/dax_utf8.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char begin_sentinel[] = "========== Begin Of File ==========";
const int run_capacity = 1001; // 1000 runs and the final 0
// Stands in for a line without stored runs, so that code reading runs finds a final 0 and needs no
// null case.
const uint32_t no_runs[1] = {0};

// Counts the final 0 as well: runs {a, b, 0} give 3 and an empty list gives 1. The list must not
// be null and must end in 0.
int run_count(const uint32_t *runs)
{
    int count = 0;
    while (runs[count] != 0)
        ++count;
    return count + 1;
}

// The state a line hands to the next: its last run tells.
void carried_state(const uint32_t *runs, bool &in_comment, bool &continues)
{
    // A line without runs hands on neither state, which is also the answer for a null list.
    in_comment = continues = false;
    if (!runs || runs[0] == 0)
        return;
    // The count includes the final 0, so the last run sits two below it. The test above makes the
    // count at least 2 here, which keeps the index from going negative.
    const uint32_t last = runs[run_count(runs) - 2];
    in_comment = dax_run_class(last) == DaxBlockComment;
    continues = dax_run_class(last) == DaxPreprocessor;
}

// The list must already be sorted by line. upper_bound puts the new mark behind those of the same
// line, so marks of one line keep the order in which they were added.
bool insert_sorted(std::vector<DaxNumberedMark *> &list, DaxNumberedMark *mark)
{
    const auto at =
        std::upper_bound(list.begin(), list.end(), mark,
                         [](const DaxNumberedMark *a, const DaxNumberedMark *b) { return a->line() < b->line(); });
    list.insert(at, mark);
    return true;
}

// Needed after reorder_lines, which gives marks new line numbers in no particular order. The
// stable sort keeps marks of one line in their former order.
void sort_by_line(std::vector<DaxNumberedMark *> &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const DaxNumberedMark *a, const DaxNumberedMark *b) { return a->line() < b->line(); });
}

} // namespace

// Null until the first text is constructed. Replays and the laying of TAB fills set the byte to 1
// for a while and then put back the value they saved.
unsigned char *DaxText::s_insert_mode = nullptr;

DaxText::DaxText() : m_edit_buffer(1001, '\0'), m_buffer_attributes(run_capacity, 0), m_scratch(run_capacity, 0)
{
    const int length = int(sizeof begin_sentinel - 1);
    m_first_line = allocate_line(begin_sentinel, length, length);
    // Other methods use m_current_line and m_top_line without a null test, so a text without its
    // sentinel cannot exist: construction fails instead.
    if (!m_first_line)
        throw std::bad_alloc();
    m_current_line = m_top_line = m_first_line;
    if (!s_insert_mode)
        s_insert_mode = new unsigned char(1); // shared by every text for the life of the program
}

DaxText::~DaxText()
{
    // Every mark goes with its line: no list needs to be kept in order meanwhile.
    m_bookmarks.clear();
    m_diff_marks.clear();
    m_shift_list.clear();
    for (DaxTextLine *line = m_first_line; line;) {
        // Read before free_line, which gives the node's memory back to the pool.
        DaxTextLine *next = line->next;
        free_line(line);
        line = next;
    }
}

// One pool block holds the node, capacity bytes of text and a final 0, so capacity must be at
// least length. The line comes back unlinked, with no marks and no runs; null means the pool had
// no memory, and telling the user is left to the caller.
DaxTextLine *DaxText::allocate_line(const char *text, int length, int capacity)
{
    auto *line = static_cast<DaxTextLine *>(m_pool.allocate(sizeof(DaxTextLine) + size_t(capacity) + 1));
    if (!line)
        return nullptr;
    line->prev = line->next = nullptr;
    line->attributes = nullptr;
    line->marks = nullptr;
    line->capacity = capacity;
    line->length = length;
    line->attribute_capacity = 0;
    line->held_latin1 = false;
    // With length 0 nothing is read from text, and the line becomes just its final 0.
    if (length > 0)
        std::memcpy(line->text(), text, size_t(length));
    line->text()[length] = '\0';
    return line;
}

// Deletes the marks, then gives back the runs and the node. It does not unlink the line, so the
// caller must have joined the neighbours or be dropping the whole list. commit_line must not use
// it when it swaps nodes, because marks and runs live on there.
void DaxText::free_line(DaxTextLine *line)
{
    for (DaxLineMark *mark = line->marks; mark;) {
        DaxLineMark *next = mark->next_on_line;
        delete mark;
        mark = next;
    }
    drop_runs(line);
    release_node(line);
}

// The pool is told the size again on release, so attribute_capacity must match what was allocated:
// 6 slots of 4 bytes give back 24 bytes.
void DaxText::drop_runs(DaxTextLine *line)
{
    m_pool.release(line->attributes, sizeof(uint32_t) * size_t(line->attribute_capacity));
    line->attributes = nullptr;
    line->attribute_capacity = 0;
}

// Null counts as empty, and with an empty display name put_sentinel_row falls back to the file
// name.
void DaxText::set_display_name(const char *name)
{
    m_display_name = name ? name : "";
    redraw();
}

// Changes only the number; the blanks already stored behind the TABs stay as they are.
// change_tab_width is the one that lays them again. A width outside 1 to 100 is ignored.
void DaxText::set_tab_width(int width)
{
    if (width >= 1 && width <= 100) {
        m_tab_width = width;
        redraw();
    }
}

// The byte is shared, so this switches the mode for the other texts too, but only this text's own
// display is told.
void DaxText::set_insert_mode(bool insert)
{
    *s_insert_mode = insert ? 1 : 0;
    if (m_display)
        m_display->set_insert_mode(insert);
}

// If the registry has no syntax to give and returns null, the text loses its colouring, as
// set_syntax treats null as none.
void DaxText::set_file_type(const char *name)
{
    set_syntax(DaxSyntaxRegistry::find_by_name(name));
}

// Keeps the pointer and not a copy, so the syntax must live as long as the text uses it. Null is
// allowed: highlight_from then drops the runs of the whole text.
void DaxText::set_syntax(const DaxSyntax *syntax)
{
    m_syntax = syntax;
    highlight_from(1, -1);
    redraw();
}

void DaxText::set_shaded_lines(bool on)
{
    m_shaded_lines = on;
    redraw();
}

// The column and length are compared with byte columns in cell_colour. A length of 0 covers no
// column, so it removes the highlighted match.
void DaxText::set_match(int line, int column, int length)
{
    m_match_line = line;
    m_match_column = column;
    m_match_length = length;
    redraw();
}

// ---- lines

DaxTextLine *DaxText::node_at(int n) const
{
    // The two ends differ: a number below 1 gives the sentinel, one past the end gives null.
    // Callers that need a real line must therefore test the lower bound themselves, as char_at
    // does.
    if (n < 1)
        return m_first_line;
    if (n > m_line_count)
        return nullptr;
    // From the nearer of the first line and the cursor line.
    DaxTextLine *line = m_current_line;
    int at = m_cursor_line;
    if (n < at && n - 1 < at - n) {
        line = m_first_line;
        at = 1;
    }
    for (; at < n; ++at)
        line = line->next;
    for (; at > n; --at)
        line = line->prev;
    return line;
}

// Commits first, so that the returned node holds what was typed. node_at alone would hand out the
// cursor line's older text while it is being edited.
DaxTextLine *DaxText::line_at(int n)
{
    commit_line();
    return node_at(n);
}

char DaxText::char_at(int column, int line)
{
    if (line == m_cursor_line)
        return current_char(column);
    const DaxTextLine *node = node_at(line);
    if (!node || line < 1 || column < 1 || column > node->length)
        return ' ';
    return node->text()[column - 1];
}

char DaxText::current_char(int column) const
{
    const char *text = m_buffer_active ? m_edit_buffer.data() : m_current_line->text();
    const int length = m_buffer_active ? m_buffer_length : m_current_line->length;
    return column >= 1 && column <= length ? text[column - 1] : ' ';
}

const char *DaxText::current_text() const
{
    if (m_cursor_line <= 1)
        return "";
    return m_buffer_active ? m_edit_buffer.data() : m_current_line->text();
}

int DaxText::current_length() const
{
    if (m_cursor_line <= 1)
        return 0;
    return m_buffer_active ? m_buffer_length : m_current_line->length;
}

// Gives the byte column of the first character after the leading blanks and TABs: two blanks and
// an x give 3. The loop needs no length test because the final 0 stops it. Going to the screen
// column and back moves a column that fell inside a shown character to its start.
int DaxText::indent_column() const
{
    const char *text = current_text();
    int column = 1;
    while (text[column - 1] == ' ' || text[column - 1] == '\t')
        ++column;
    // A blank that carries a mark is the first character shown.
    const bool utf8 = shows_utf8(m_current_line);
    return dax_byte_column(text, current_length(), dax_screen_column(text, current_length(), column, utf8), utf8);
}

// Makes room for the given number of bytes and the final 0. On failure the old buffer stays whole,
// the display is told and false comes back. A successful growth can move the memory, so pointers
// into the buffer must be taken afterwards.
bool DaxText::grow_buffer(int bytes)
{
    size_t capacity = m_edit_buffer.size() - 1;
    if (size_t(bytes) < capacity)
        return true;
    // Grows in steps of 1000 and always past the request: with room for 1000, a request for 999
    // fits, while one for 1000 raises the room to 2000 and the vector to 2001.
    while (capacity <= size_t(bytes))
        capacity += 1000;
    try {
        m_edit_buffer.resize(capacity + 1, '\0');
    } catch (const std::bad_alloc &) {
        if (m_display)
            m_display->message(MemoryExhausted, nullptr);
        return false;
    }
    return true;
}

// Starts the editing of the cursor line and does nothing if it is already loaded. Failure is not
// returned: callers look at m_buffer_active, which then stays false.
void DaxText::load_line()
{
    if (m_buffer_active)
        return;
    DaxTextLine *line = m_current_line;
    if (!grow_buffer(line->length))
        return;
    // The extra byte is the line's final 0.
    std::memcpy(m_edit_buffer.data(), line->text(), size_t(line->length) + 1);
    m_buffer_length = line->length;
    const uint32_t *runs = line->attributes ? line->attributes : no_runs;
    // The runs travel with the text, final 0 included. They fit because highlight_line is given
    // run_capacity as its limit, the same size as this array.
    std::copy(runs, runs + run_count(runs), m_buffer_attributes.begin());
    m_buffer_active = true;
}

// Writes the edit buffer back to the cursor line; with no line being edited it is true at once. On
// false the buffer stays active and nothing typed is lost, so callers must stay on the line. The
// node can be replaced by a longer one, so a pointer to it taken earlier may be dead afterwards.
bool DaxText::commit_line()
{
    // Also in a read-only text: one made read-only while a line was being
    // edited keeps what was typed on it.
    if (!m_buffer_active)
        return true;
    // The line is kept as the keys left it, trailing blanks and all.
    m_edit_buffer[size_t(m_buffer_length)] = '\0';
    DaxTextLine *line = m_current_line;
    // A node cannot grow in place, as its text lies in the same block. A longer line therefore
    // gets a new node that takes over links, marks, runs and encoding.
    if (m_buffer_length > line->capacity) {
        DaxTextLine *bigger = allocate_line(m_edit_buffer.data(), m_buffer_length, m_buffer_length);
        if (!bigger) {
            if (m_display)
                m_display->message(MemoryExhausted, nullptr);
            return false;
        }
        bigger->prev = line->prev;
        bigger->next = line->next;
        bigger->marks = line->marks;
        bigger->attributes = line->attributes;
        bigger->attribute_capacity = line->attribute_capacity;
        bigger->held_latin1 = line->held_latin1;
        if (bigger->prev)
            bigger->prev->next = bigger;
        if (bigger->next)
            bigger->next->prev = bigger;
        // The replaced node may be the window's top line, the first line and the cursor line at
        // once, so each of these pointers is renewed by itself.
        if (m_top_line == line)
            m_top_line = bigger;
        if (m_first_line == line)
            m_first_line = bigger;
        m_current_line = bigger;
        // Releases the bare node only: its marks and runs now belong to the new one.
        release_node(line);
        line = bigger;
    } else {
        // The node keeps its capacity when the text gets shorter, so a later commit up to that
        // length needs no new node.
        std::memcpy(line->text(), m_edit_buffer.data(), size_t(m_buffer_length));
        line->length = m_buffer_length;
        line->text()[m_buffer_length] = '\0';
    }
    // Must come before store_runs, which would otherwise take the line as still being edited and
    // copy the buffer's runs onto themselves instead of into the node.
    m_buffer_active = false;
    store_runs(line, m_buffer_attributes.data(), run_count(m_buffer_attributes.data()));
    return true;
}

// A line past the end of the text is answered for by the cursor line.
bool DaxText::line_takes_utf8(int line)
{
    const DaxTextLine *node = line == m_cursor_line ? nullptr : node_at(line);
    return takes_utf8(node ? node : m_current_line);
}

// A line with bytes above ASCII answers by its own encoding. A pure ASCII line says nothing about
// it, so the text's m_utf8 decides. The cursor line is judged by the edit buffer while it is
// active.
bool DaxText::takes_utf8(const DaxTextLine *line) const
{
    const bool edited = line == m_current_line && m_buffer_active;
    const char *text = edited ? m_edit_buffer.data() : line->text();
    const int length = edited ? m_buffer_length : line->length;
    return dax_above_ascii(text, length) ? shows_utf8(line) : m_utf8;
}

// The sentinel and numbers outside the text answer false.
bool DaxText::shows_utf8(int line) const
{
    const DaxTextLine *node = line > 1 && line <= m_line_count ? node_at(line) : nullptr;
    return node && shows_utf8(node);
}

// held_latin1 wins over the bytes: such a line shows one character per byte even when its bytes
// happen to form valid UTF-8. A pure ASCII line counts as UTF-8.
bool DaxText::shows_utf8(const DaxTextLine *line) const
{
    if (line->held_latin1)
        return false;
    if (line == m_current_line && m_buffer_active)
        return dax_valid_utf8(m_edit_buffer.data(), m_buffer_length);
    return dax_valid_utf8(line->text(), line->length);
}

// Links a copy of the text directly behind a line that must not be null. It adjusts only the links
// and the count; marks, window and block below are the caller's to move, as insert_lines does.
// Without memory the list stays as it was and null comes back.
DaxTextLine *DaxText::link_new_line(DaxTextLine *after, const char *text, int length)
{
    DaxTextLine *line = allocate_line(text, length, length);
    if (!line) {
        if (m_display)
            m_display->message(MemoryExhausted, nullptr);
        return nullptr;
    }
    line->prev = after;
    line->next = after->next;
    if (after->next)
        after->next->prev = line;
    after->next = line;
    ++m_line_count;
    // A single line that is not valid UTF-8 turns the flag off, and later valid lines do not turn
    // it on again.
    m_utf8 = m_utf8 && dax_valid_utf8(text, length);
    return line;
}

// ---- cursor and window

int DaxText::cursor_screen_column() const
{
    // On the sentinel a column stands for itself, as there is no text to measure.
    if (m_cursor_line <= 1)
        return m_cursor_column;
    return dax_screen_column(current_text(), current_length(), m_cursor_column, shows_utf8(m_current_line));
}

// Reads the cursor line through current_text to see uncommitted typing. For the sentinel and lines
// outside the text the column comes back unchanged.
int DaxText::screen_column_at(int line, int column) const
{
    if (line == m_cursor_line)
        return dax_screen_column(current_text(), current_length(), column, shows_utf8(m_current_line));
    const DaxTextLine *node = line > 1 && line <= m_line_count ? node_at(line) : nullptr;
    return node ? dax_screen_column(node->text(), node->length, column, shows_utf8(node)) : column;
}

// The way back from screen_column_at, with the same fallback for lines that have no text.
int DaxText::byte_column_at(int line, int screen_column) const
{
    if (line == m_cursor_line)
        return dax_byte_column(current_text(), current_length(), screen_column, shows_utf8(m_current_line));
    const DaxTextLine *node = line > 1 && line <= m_line_count ? node_at(line) : nullptr;
    return node ? dax_byte_column(node->text(), node->length, screen_column, shows_utf8(node)) : screen_column;
}

// Turns a range of cells into a range of bytes of that line. The sentinel and lines outside the
// text are measured as an empty line, so from and end go through the same conversion in each case.
void DaxText::cells_to_bytes_at(int line, int first, int last, int &from, int &end) const
{
    const DaxTextLine *node = line != m_cursor_line && line > 1 && line <= m_line_count ? node_at(line) : nullptr;
    if (line == m_cursor_line)
        dax_cells_to_bytes(current_text(), current_length(), first, last, from, end, shows_utf8(m_current_line));
    else if (node)
        dax_cells_to_bytes(node->text(), node->length, first, last, from, end, shows_utf8(node));
    else
        dax_cells_to_bytes("", 0, first, last, from, end, true);
}

// Goes through cursor_column, so the window follows the cursor sideways.
void DaxText::cursor_to_screen_column(int column)
{
    cursor_column(m_cursor_line <= 1 ? column
                                     : dax_byte_column(current_text(), current_length(), std::max(1, column),
                                                       shows_utf8(m_current_line)));
}

// Tells how many bytes the next count characters take from a byte column on. In a line shown byte
// by byte that is the count itself; a negative count gives 0.
int DaxText::character_bytes(int column, int count) const
{
    const char *text = current_text();
    const int length = current_length();
    if (count <= 0 || !shows_utf8(m_current_line))
        return std::max(0, count);
    int at = column - 1;
    // Characters that end at or before the position are passed over; each later one moves it to
    // that character's end. For a two-byte é followed by a, column 1 and count 2 move it 0, 2, 3
    // and give 3 bytes.
    for (const DaxScreenCharacter &character : dax_characters(text, length)) {
        if (count == 0)
            break;
        if (character.start + character.bytes > at) {
            at = character.start + character.bytes;
            --count;
        }
    }
    // Characters wanted beyond the line's end count one byte each: count 3 in the same example
    // gives 4. The result can thus reach past the line, and insert_string cuts it back.
    return at + count - (column - 1);
}

// Left and right stay within the edit buffer, while up and down commit the line first and stop at
// the ends of the text. Each direction scrolls the window just far enough to keep the cursor in
// it.
void DaxText::move_cursor(DaxDirection direction, int count)
{
    if (count <= 0)
        return;
    // Without a display both sizes are 0, and the tests for the right and lower window edge are
    // left out.
    const int columns = m_display ? m_display->columns() : 0;
    const int rows = m_display ? m_display->rows() : 0;
    switch (direction) {
    case DaxLeft: {
        m_cursor_column = std::max(1, m_cursor_column - count);
        const int screen = cursor_screen_column();
        if (screen < m_window_left)
            m_window_left = screen;
        break;
    }
    case DaxRight: {
        // The line's end does not stop the cursor. put_text fills the gap with blanks once
        // something is typed there.
        m_cursor_column += count;
        grow_buffer(m_cursor_column);
        const int screen = cursor_screen_column();
        // The cursor ends up in the last column of the window: with 80 columns and left column 1,
        // screen column 81 makes the left column 2.
        if (columns > 0 && screen > m_window_left + columns - 1)
            m_window_left = screen - columns + 1;
        break;
    }
    case DaxUp:
        // If the line cannot be written back the cursor stays on it, since the buffer belongs to
        // the line it was loaded from.
        if (!commit_line())
            break;
        for (; count > 0 && m_cursor_line > 1; --count) {
            m_current_line = m_current_line->prev;
            --m_cursor_line;
        }
        if (m_cursor_line < m_window_top) {
            m_window_top = m_cursor_line;
            m_top_line = m_current_line;
        }
        break;
    case DaxDown:
        if (!commit_line())
            break;
        for (; count > 0 && m_current_line->next; --count) {
            m_current_line = m_current_line->next;
            ++m_cursor_line;
        }
        if (rows > 0 && m_cursor_line > m_window_top + rows - 1) {
            const int top = m_cursor_line - rows + 1;
            for (; m_window_top < top; ++m_window_top)
                m_top_line = m_top_line->next;
        }
        break;
    }
    redraw();
}

// Moves the window and takes the cursor along only on request. Without that the cursor may end up
// outside the window.
void DaxText::scroll(DaxDirection direction, int count, bool with_cursor)
{
    if (count <= 0)
        return;
    int moved = 0;
    switch (direction) {
    case DaxLeft:
        // Limits the step so that the left column never falls below 1.
        moved = std::min(count, m_window_left - 1);
        m_window_left -= moved;
        if (with_cursor)
            m_cursor_column = std::max(1, m_cursor_column - moved);
        break;
    case DaxRight:
        m_window_left += count;
        if (with_cursor) {
            m_cursor_column += count;
            grow_buffer(m_cursor_column);
        }
        break;
    case DaxUp:
        // Stops at the sentinel, and moved then holds the distance really covered, which is also
        // how far the cursor is asked to go.
        for (; moved < count && m_top_line->prev; ++moved)
            m_top_line = m_top_line->prev;
        m_window_top -= moved;
        if (with_cursor && moved > 0 && commit_line()) {
            for (int i = 0; i < moved && m_current_line->prev; ++i) {
                m_current_line = m_current_line->prev;
                --m_cursor_line;
            }
        }
        break;
    case DaxDown:
        for (; moved < count && m_top_line->next; ++moved)
            m_top_line = m_top_line->next;
        m_window_top += moved;
        // The window has moved already when the line is committed; if the commit fails, just the
        // cursor stays behind. The cursor also stops at the last line when the window went further
        // than there are lines below it.
        if (with_cursor && moved > 0 && commit_line()) {
            for (int i = 0; i < moved && m_current_line->next; ++i) {
                m_current_line = m_current_line->next;
                ++m_cursor_line;
            }
        }
        break;
    }
    redraw();
}

// Works by the difference, so it shares the scrolling of move_cursor. A column equal to the
// present one does nothing.
void DaxText::cursor_column(int column)
{
    if (column > m_cursor_column)
        move_cursor(DaxRight, column - m_cursor_column);
    else if (column < m_cursor_column)
        move_cursor(DaxLeft, m_cursor_column - column);
}

// A line outside the text ends at the first or last line, because move_cursor stops there.
void DaxText::cursor_line(int line)
{
    if (line > m_cursor_line)
        move_cursor(DaxDown, line - m_cursor_line);
    else if (line < m_cursor_line)
        move_cursor(DaxUp, m_cursor_line - line);
}

// Sets and asks at once: a column below 1 moves nothing and just returns the present left column.
int DaxText::window_left(int column, bool with_cursor)
{
    if (column >= 1) {
        if (column > m_window_left)
            scroll(DaxRight, column - m_window_left, with_cursor);
        else if (column < m_window_left)
            scroll(DaxLeft, m_window_left - column, with_cursor);
    }
    return m_window_left;
}

// Like window_left for the top line. The returned line can be smaller than the one asked for,
// since scroll stops with the last line at the top.
int DaxText::window_top(int line, bool with_cursor)
{
    if (line >= 1) {
        if (line > m_window_top)
            scroll(DaxDown, line - m_window_top, with_cursor);
        else if (line < m_window_top)
            scroll(DaxUp, m_window_top - line, with_cursor);
    }
    return m_window_top;
}

// Gives the cursor's place counted from 1: 10 from the left, 11 from the right, 12 from the
// bottom, 13 from the top. In a window of 80 columns a cursor in the fifth gives 5 for 10 and 76
// for 11. Other values give 0.
int DaxText::window_position(int which) const
{
    const int column_in_window = cursor_screen_column() - m_window_left + 1;
    const int row_in_window = m_cursor_line - m_window_top + 1;
    switch (which) {
    case 10:
        return column_in_window;
    case 11:
        return (m_display ? m_display->columns() : 0) - column_in_window + 1;
    case 12:
        return (m_display ? m_display->rows() : 0) - row_in_window + 1;
    case 13:
        return row_in_window;
    }
    return 0;
}

// Null detaches the display. With a view, the window is moved until the cursor lies in it, while
// the cursor keeps its place in the text. The view is not owned: the destructor does not delete
// it.
void DaxText::attach_display(DaxEditorView *view)
{
    m_display = view;
    if (view) {
        const int columns = view->columns();
        const int rows = view->rows();
        const int screen = cursor_screen_column();
        if (screen < m_window_left)
            m_window_left = screen;
        else if (columns > 0 && screen > m_window_left + columns - 1)
            m_window_left = screen - columns + 1;
        if (m_cursor_line < m_window_top)
            window_top(m_cursor_line, false);
        else if (rows > 0 && m_cursor_line > m_window_top + rows - 1)
            window_top(m_cursor_line - rows + 1, false);
    }
    redraw();
}

// The display gets the place inside the window, counted from 1, with the column in cells and not
// in bytes.
void DaxText::update_cursor()
{
    if (m_display)
        m_display->set_cursor(cursor_screen_column() - m_window_left + 1, m_cursor_line - m_window_top + 1);
}

// ---- highlighting

void DaxText::store_runs(DaxTextLine *line, const uint32_t *runs, int count)
{
    // While a line is being edited its runs live beside the edit buffer; commit_line moves them
    // into the node.
    if (line == m_current_line && m_buffer_active) {
        std::copy(runs, runs + count, m_buffer_attributes.begin());
        return;
    }
    if (count > line->attribute_capacity) {
        // Rounds up to an even number of slots: 3 runs take 4 slots, and 4 take 4 as well.
        const int capacity = (count + 1) & ~1; // the pool hands out 8-byte steps
        auto *grown = static_cast<uint32_t *>(m_pool.allocate(sizeof(uint32_t) * size_t(capacity)));
        // On failure the line keeps its old runs, because they are dropped only once the new array
        // is there.
        if (!grown) {
            if (m_display)
                m_display->message(MemoryExhausted, nullptr);
            return;
        }
        drop_runs(line);
        line->attributes = grown;
        line->attribute_capacity = capacity;
    }
    std::copy(runs, runs + count, line->attributes);
}

// Looks at the last run of the line above, in the edit buffer's copy if that line is being edited.
// The first line has none above and answers false.
bool DaxText::starts_in_block_comment(const DaxTextLine *line) const
{
    const DaxTextLine *prev = line->prev;
    const bool edited = prev && prev == m_current_line && m_buffer_active;
    bool in_comment, continues;
    carried_state(edited ? m_buffer_attributes.data() : prev ? prev->attributes : nullptr, in_comment, continues);
    return in_comment;
}

// Colours the lines from first to last, and goes on below last for as long as the runs come out
// different. A last of -1 means up to the end of the text. Opening a block comment on one line
// thus recolours the following lines until one is reached that already had the right runs.
void DaxText::highlight_from(int first, int last)
{
    if (!m_syntax) {
        // Only the lines asked for: an edit on each of many lines must not
        // walk the whole text each time.
        DaxTextLine *line = node_at(first);
        for (int n = first; line && (last < 0 || n <= last); ++n, line = line->next)
            drop_runs(line);
        // The edit buffer's runs go too, or the next commit would bring the old colours back.
        m_buffer_attributes[0] = 0;
        return;
    }
    first = std::max(first, 2);
    DaxTextLine *line = node_at(first);
    if (!line)
        return;
    bool in_comment, continues;
    {
        const DaxTextLine *prev = line->prev;
        const bool edited = prev == m_current_line && m_buffer_active;
        carried_state(edited ? m_buffer_attributes.data() : prev->attributes, in_comment, continues);
    }
    for (int n = first; line; ++n, line = line->next) {
        const bool edited = line == m_current_line && m_buffer_active;
        const char *text = edited ? m_edit_buffer.data() : line->text();
        const int length = edited ? m_buffer_length : line->length;
        // Works in m_scratch, so the stored runs are still there to compare with. The returned
        // count is compared with run_count and so has to include the final 0.
        const int count = m_syntax->highlight_line(text, length, m_scratch.data(), run_capacity, in_comment, continues);
        const uint32_t *stored = edited ? m_buffer_attributes.data() : line->attributes;
        if (!stored)
            stored = no_runs;
        const bool changed =
            run_count(stored) != count || !std::equal(m_scratch.data(), m_scratch.data() + count, stored);
        if (changed)
            store_runs(line, m_scratch.data(), count);
        // Taken from the new runs rather than the stored ones, so the state is right even if
        // store_runs found no memory.
        carried_state(m_scratch.data(), in_comment, continues);
        // A line whose runs did not change hands the same state to the next one as before, so the
        // lines below are still right and the walk can end.
        if (last >= 0 && n >= last && !changed)
            break;
    }
}

// ---- undo recording

void DaxText::begin_group()
{
    // A new change after an undo ends the redo path (replays are the undo's own).
    if (!m_replaying && m_undo.nesting() == 0)
        m_undo.drop_redo();
    // Groups nest, and the redo path is dropped only when the outermost one opens.
    m_undo.begin_group();
}

void DaxText::end_group()
{
    m_undo.end_group();
}

// Opens the group of one edit, which the caller must close with end_group. In an unmodified text
// the first record notes that, so undoing the group also clears m_modified; it must therefore run
// before the edit sets that flag.
void DaxText::begin_change()
{
    begin_group();
    if (!m_modified)
        m_undo.add_unmodified();
}

// The order of the arguments matters: replay reads them back as a, b, c and d.
void DaxText::record_position()
{
    m_undo.add_position(m_cursor_column, m_cursor_line, m_window_left, m_window_top);
}

void DaxText::record_block()
{
    m_undo.add_block(m_block_column, m_block_line, m_block_width, m_block_lines, block_kind());
}

// Commits first, because replaying can leave the cursor line. m_replaying tells the edit methods
// to keep the redo path and not to lay fills or judge the encoding, as the records contain those
// changes themselves. A failed commit gives 0 and undoes nothing.
int DaxText::undo()
{
    if (!commit_line())
        return 0;
    m_replaying = true;
    const int result = m_undo.undo([this](const DaxUndoRecord &record) { replay(record); });
    m_replaying = false;
    redraw();
    return result;
}

// Runs the same replay over the redo path, under the same conditions as undo.
int DaxText::redo()
{
    if (!commit_line())
        return 0;
    m_replaying = true;
    const int result = m_undo.redo([this](const DaxUndoRecord &record) { replay(record); });
    m_replaying = false;
    redraw();
    return result;
}

// Carries out one record by calling the ordinary edit methods. These record the opposite change as
// they go, which is how an undo fills the redo path and the other way round. Records that set a
// plain value must record the present one themselves.
void DaxText::replay(const DaxUndoRecord &record)
{
    switch (record.kind) {
    case DaxUndoPosition:
        // The window goes first and takes the cursor along; the two cursor calls then make up the
        // difference to the recorded place.
        window_left(record.c, true);
        window_top(record.d, true);
        cursor_column(record.a);
        cursor_line(record.b);
        break;
    case DaxUndoInserted:
        // Deletes from the cursor on, so it relies on a position record being replayed before it.
        // The edit methods add that record after the text record, since a group is replayed
        // backwards.
        delete_chars(record.a);
        break;
    case DaxUndoRemoved: {
        // The removed text has to push the rest of the line aside. In overwrite mode it would
        // replace bytes, so insert mode is forced and the shared byte put back afterwards.
        const unsigned char mode = *s_insert_mode;
        *s_insert_mode = 1;
        insert_string(record.text, false);
        *s_insert_mode = mode;
        break;
    }
    case DaxUndoLinesInserted:
        delete_lines(record.a);
        break;
    case DaxUndoLineRemoved:
        insert_lines(1, record.text, false);
        break;
    case DaxUndoBlock:
        // The present block is recorded before it is replaced. The kind is set after the size,
        // because DaxNoBlock empties the size again.
        record_block();
        set_block(record.a, record.b, record.c, record.d);
        set_block_kind(record.e);
        break;
    case DaxUndoBlockMoved:
        move_block();
        break;
    case DaxUndoBlockInserted:
        delete_block();
        break;
    case DaxUndoLinesReordered:
        reorder_lines(record.a, record.b, record.keys);
        break;
    case DaxUndoUnmodified:
        // begin_change records this first, so it is replayed last and clears the flag that the
        // replayed edits before it have set.
        m_modified = false;
        break;
    case DaxUndoLineEncoding:
        if (DaxTextLine *line = node_at(record.a)) {
            // Records the present state before overwriting it, so that the next replay can switch
            // back.
            m_undo.add_line_encoding(record.a, line->held_latin1);
            line->held_latin1 = record.b != 0;
        }
        break;
    case DaxUndoTabWidth:
        // The redo gets the width back as well as the fills.
        m_undo.add_tab_width(m_tab_width);
        set_tab_width(record.a);
        break;
    default:
        break;
    }
}

// ---- edit primitives

bool DaxText::copy_for_undo(const char *text, int length, DaxUndoText &copy)
{
    // Takes the copy before the edit touches the text. False means that the edit must not start,
    // and callers return before they open a group.
    if (m_undo.copy_for_record(text, length, copy))
        return true;
    message(MemoryExhausted, nullptr);
    if (!m_replaying)
        return false;
    // A replay has to go on, as stopping would leave the text half undone. It gives up the record
    // instead and reports success.
    m_undo.lose_record();
    return true;
}

// Gives -1 for a pure ASCII line, 1 for UTF-8 and 0 for a line shown byte by byte. Take it before
// an edit and pass it to keep_encoding after it.
int DaxText::own_encoding() const
{
    if (!dax_above_ascii(current_text(), current_length()))
        return -1;
    return shows_utf8(m_current_line) ? 1 : 0;
}

// Stops a line from changing its look when an edit happens to make its bytes valid UTF-8. The
// bytes C3 41 A9 are not valid; deleting 41 leaves C3 A9, which is, so the line is held as Latin-1
// and still shows two characters. The hold ends when the bytes above ASCII are gone or the line is
// no longer valid UTF-8 anyway.
void DaxText::keep_encoding(int before)
{
    if (m_replaying || m_laying_fill) // a replay's records give the encoding back; fills are blanks
        return;
    const char *text = current_text();
    const int length = current_length();
    const bool held = before == 0 && dax_above_ascii(text, length) && dax_valid_utf8(text, length);
    if (held != m_current_line->held_latin1)
        hold_latin1(held);
}

// Records the former state under the cursor's line number, in a group that nests inside the edit's
// own.
void DaxText::hold_latin1(bool held)
{
    begin_group();
    m_undo.add_line_encoding(m_cursor_line, m_current_line->held_latin1);
    m_current_line->held_latin1 = held;
    end_group();
    redraw();
}

// Deletes count bytes, not characters, from the cursor to the line's end at most. It gives 0 also
// when there is nothing to delete and -1 when memory runs out, in which case the text is
// unchanged.
int DaxText::delete_chars(int count)
{
    if (refused() || count <= 0)
        return 0;
    load_line();
    if (!m_buffer_active)
        return -1;
    const int column = m_cursor_column;
    if (column > m_buffer_length)
        return 0;
    // With 10 bytes in the line and the cursor in column 8, a count of 5 removes the 3 bytes that
    // are there.
    const int removed = std::min(count, m_buffer_length - column + 1);
    char *at = m_edit_buffer.data() + column - 1;
    DaxUndoText removed_text;
    if (!copy_for_undo(at, removed, removed_text))
        return -1;
    // Fills, encoding and block are all read from the line as it stands before the bytes go.
    const TabFills fills = tab_fills_around(column, column + removed);
    const int encoding = own_encoding();
    block_follows_edit(column, -removed); // while the removed bytes are still there to count
    begin_change();
    // Text first, position second: replayed backwards, the cursor returns to this column before
    // the text is inserted there.
    m_undo.add_removed(std::move(removed_text), removed);
    record_position();
    // The added byte moves the final 0 along.
    std::memmove(at, at + removed, size_t(m_buffer_length - (column - 1 + removed)) + 1);
    m_buffer_length -= removed;
    keep_encoding(encoding);
    relay_tab_fill(column, fills);
    // Asks for the cursor line only; highlight_from goes further by itself if the state handed on
    // changes.
    highlight_from(m_cursor_line, m_cursor_line);
    end_group();
    m_modified = true;
    redraw();
    return 0;
}

// Inserts or overwrites at the cursor, depending on the shared mode. The cursor itself does not
// move. mark_after affects only the recorded positions, not the text.
int DaxText::insert_string(const char *text, bool mark_after)
{
    if (refused() || !text || !*text)
        return 0;
    load_line();
    if (!m_buffer_active)
        return -1;
    const int length = int(std::strlen(text));
    if (insert_mode())
        return put_text(text, length, -1, mark_after);
    // Overwriting takes the place of as many characters as are typed, so
    // that no character is cut in half; past the line's end it takes none.
    const int column = m_cursor_column;
    int replaced = 0;
    if (column <= m_buffer_length) {
        // One replaced character per byte is right for lines shown byte by byte. If both the line
        // and the new text are UTF-8, characters are counted instead.
        int characters = length;
        if (shows_utf8(m_current_line) && dax_valid_utf8(text, length))
            characters = dax_overwritten_characters(text, length);
        replaced = std::min(character_bytes(column, characters), m_buffer_length - (column - 1));
    }
    return put_text(text, length, replaced, mark_after);
}

// Replaces count bytes whatever the insert mode is. An empty replacement becomes a plain deletion.
int DaxText::replace_bytes(int count, const std::string &replacement)
{
    if (refused())
        return 0;
    load_line();
    if (!m_buffer_active)
        return -1;
    // Cut to what the line has from the cursor on; a cursor past the end gives a negative rest,
    // which becomes 0.
    const int replaced = std::max(0, std::min(count, m_buffer_length - (m_cursor_column - 1)));
    if (replacement.empty())
        return delete_chars(replaced);
    return put_text(replacement.data(), int(replacement.size()), replaced, false);
}

// Does the work for typing and replacing. A negative replaced means insert, while 0 or more means
// that so many bytes give way to the new ones; these must exist in the line, which the callers see
// to.
int DaxText::put_text(const char *text, int length, int replaced, bool mark_after)
{
    const bool inserting = replaced < 0;
    const int column = m_cursor_column;
    // Makes room for padding and new text before pointers into the buffer are taken, because
    // growing can move it. A line of 3 bytes with the cursor in column 6 and 2 bytes to insert
    // needs 5 + 2 = 7.
    if (!grow_buffer(std::max(m_buffer_length, column - 1) + length))
        return -1;
    char *buffer = m_edit_buffer.data();
    char *at = buffer + column - 1;
    DaxUndoText replaced_text;
    if (replaced > 0 && !copy_for_undo(at, replaced, replaced_text))
        return -1;
    const int encoding = own_encoding();
    begin_change();
    if (m_buffer_length < column - 1) { // pad up to the cursor; undo takes the blanks back too
        // In the same example columns 4 and 5 are filled, so the pad is 2.
        const int pad = column - 1 - m_buffer_length;
        std::memset(buffer + m_buffer_length, ' ', size_t(pad));
        // Replayed backwards, these three put the cursor at the old line end, delete the pad, and
        // then place the cursor where the text was typed, or behind it when overwriting with
        // mark_after.
        m_undo.add_position(mark_after && !inserting ? column + length : column, m_cursor_line, m_window_left,
                            m_window_top);
        m_undo.add_inserted(pad);
        m_undo.add_position(m_buffer_length + 1, m_cursor_line, m_window_left, m_window_top);
        m_buffer_length = column - 1;
    }
    // Overwriting changes the screen columns too when the characters differ
    // in length.
    const TabFills fills = tab_fills_around(column, column + std::max(replaced, 0));
    if (inserting) {
        // Opens the gap; source and target overlap, which memmove allows and memcpy does not.
        std::memmove(at + length, at, size_t(m_buffer_length - (column - 1)));
        std::memcpy(at, text, size_t(length));
        m_buffer_length += length;
        // Comes after the bytes are in place and the length is raised, since the block is adjusted
        // by measuring them in the line.
        block_follows_edit(column, length);
        m_undo.add_inserted(length);
        record_position();
        keep_encoding(encoding);
        relay_tab_fill(column + length, fills);
    } else {
        if (mark_after)
            m_undo.add_position(column + length, m_cursor_line, m_window_left, m_window_top);
        // The removal is recorded before the insertion, so the undo first deletes the new bytes
        // and then puts the old ones back at the same column.
        if (replaced > 0)
            m_undo.add_removed(std::move(replaced_text), replaced);
        m_undo.add_inserted(length);
        record_position();
        // The tail moves by the difference in length: 3 bytes for 2 shift it right by one, 2 for 3
        // shift it left by one.
        std::memmove(at + length, at + replaced, size_t(m_buffer_length - (column - 1 + replaced)));
        std::memcpy(at, text, size_t(length));
        m_buffer_length += length - replaced;
        keep_encoding(encoding);
        relay_tab_fill(column + length, fills);
    }
    // Uses the vector again and not the pointers from above, because relay_tab_fill may have
    // inserted blanks and so moved the buffer.
    m_edit_buffer[size_t(m_buffer_length)] = '\0';
    highlight_from(m_cursor_line, m_cursor_line);
    end_group();
    m_modified = true;
    redraw();
    return 0;
}

// A one-line block on the cursor line follows an edit of the edit buffer at
// byte column `column`: bytes > 0 typed there (called after the insert) grow
// the block when at or inside it and move it when before it; bytes < 0
// deleted from there (called before the delete) take what they cover of it
// and move what lies behind. A column block counts screen columns, a stream
// block bytes.
void DaxText::block_follows_edit(int column, int bytes)
{
    // Line blocks cover whole lines and are not touched by an edit within one; blocks of several
    // lines keep their columns.
    if (m_line_block || m_block_lines != 1 || m_block_line != m_cursor_line || m_block_width <= 0 || bytes == 0)
        return;
    // Measures the line as it is at the moment of the call, which is why an insert must already be
    // in it and a deletion must not.
    auto units = [this](int at) {
        return m_stream_block ? at : dax_screen_column(current_text(), current_length(), at, shows_utf8(m_current_line));
    };
    const int edit = units(column);
    // Positive for units added, negative for units taken away.
    const int count = bytes > 0 ? units(column + bytes) - edit : edit - units(column - bytes);
    int begin = m_block_column;
    // Only a column block stores a width. For a stream block the field already holds the end
    // column.
    int end = m_stream_block ? m_block_width : m_block_column + m_block_width; // exclusive
    if (count > 0) {
        // A block over columns 5 to 7 has begin 5 and end 8. Two cells typed at 5 give 5 and 10,
        // so it grows; typed at 3 they give 7 and 10, so it moves.
        if (edit < begin)
            begin += count;
        if (edit < end)
            end += count;
    } else {
        // Positions behind the deletion move left, but not beyond the place of the edit. Deleting
        // 4 cells at 3 takes begin 5 to 3 and end 8 to 4, which leaves one column of the block.
        auto after_delete = [&](int at) { return at <= edit ? at : std::max(edit, at + count); };
        begin = after_delete(begin);
        end = after_delete(end);
    }
    // The deletion covered the whole block.
    if (end <= begin) {
        clear_block();
        return;
    }
    m_block_column = begin;
    m_block_width = m_stream_block ? end : end - begin;
}

// The fills of the TABs before and behind the bytes from edit_start up to
// edit_end (1-based columns) that an edit is about to change.
DaxText::TabFills DaxText::tab_fills_around(int edit_start, int edit_end) const
{
    TabFills fills;
    // Empty fills make relay_tab_fill return at once, so replays and the laying itself do not
    // start another laying.
    if (m_replaying || m_laying_fill)
        return fills;
    const char *text = current_text();
    const int length = current_length();
    fills.utf8 = shows_utf8(m_current_line);
    dax_for_each_tab(text, length, fills.utf8, [&](int i, int screen) {
        // i counts from 0 and the columns from 1. For an edit from 5 up to 7, a TAB in column 4 is
        // before it and one in column 7 behind it; TABs in 5 and 6 are part of the change and are
        // left out.
        if (i + 1 < edit_start)
            fills.before.push_back(dax_tab_fill(screen, m_tab_width));
        else if (i + 1 >= edit_end)
            fills.behind.push_back(dax_tab_fill(screen, m_tab_width));
        return true;
    });
    return fills;
}

// After an edit whose new bytes (if any) end before column edit_end, the
// TABs get the fill their screen column now needs; old_fills are the fills they had
// (tab_fills_around before the edit). Behind the first TAB after the edit the
// text moves by whole tab stops, so the others keep theirs, unless the edit
// made the line valid UTF-8 or took that from it: then the columns count
// anew and every TAB of the line is laid again (the new bytes keep the fill
// they came with). Undo replays the fill changes that this records.
void DaxText::relay_tab_fill(int edit_end, const TabFills &old_fills)
{
    if (m_replaying || m_laying_fill || (old_fills.before.empty() && old_fills.behind.empty()))
        return;
    // True when the edit switched the line between UTF-8 and one character per byte, which changes
    // the screen columns of the whole line.
    const bool recount = old_fills.utf8 != shows_utf8(m_current_line);
    if (!recount && old_fills.behind.empty())
        return;
    // Laying fills moves the cursor and can scroll the window, so the view is saved here and
    // restored at the end.
    const DaxViewPlace place = view_place();
    const unsigned char mode = *s_insert_mode;
    // Keeps the nested insert_string and delete_chars from laying fills in turn or changing the
    // line's encoding. Their records still land in the group of the edit.
    m_laying_fill = true;
    *s_insert_mode = 1;
    // Lays the fill of the next TAB from column at on and puts at behind its
    // fill (past the line end when there is none); returns the bytes that
    // the rest of the line moved by.
    auto lay = [this](int &at, int old_fill) {
        // Fetched anew in each call, because the call before may have changed the line or moved
        // the buffer.
        const char *text = current_text();
        const int length = current_length();
        int tab = at;
        while (tab <= length && text[tab - 1] != '\t')
            ++tab;
        // The result when no TAB is left; overwritten below once a fill is laid.
        at = length + 1;
        if (tab > length)
            return 0;
        // The column is taken from the line as it now stands, so fills laid further left in this
        // pass are already counted.
        const int new_fill = dax_tab_fill(dax_screen_column(text, length, tab, shows_utf8(m_current_line)), m_tab_width);
        int present = 0; // the fill as it stands; a fill cut at the line end or typed over counts up to there
        while (present < old_fill && tab + present < length && text[tab + present] == ' ')
            ++present;
        if (present != new_fill) {
            // Only the difference is edited, right behind the TAB: with 3 blanks present and 5
            // needed, 2 are inserted and the rest of the line moves by 2.
            cursor_column(tab + 1);
            if (present < new_fill)
                insert_string(std::string(size_t(new_fill - present), ' ').c_str(), false);
            else
                delete_chars(present - new_fill);
        }
        at = tab + 1 + new_fill;
        return new_fill - present;
    };
    int column = 1;
    int shift = 0;
    if (recount) {
        for (const int old_fill : old_fills.before)
            shift += lay(column, old_fill);
    }
    // Fills laid in front of the edit have moved it, so its end column has to move along before
    // the TABs behind it are looked for.
    column = edit_end + shift;
    for (const int old_fill : old_fills.behind) {
        lay(column, old_fill);
        if (!recount)
            break;
    }
    *s_insert_mode = mode;
    m_laying_fill = false;
    restore_view(place);
}

// Moves the marks below after_line and leaves those on the line itself. All get the same delta, so
// the list stays sorted. m_bookmarks and m_diff_marks hold the same objects and need no pass of
// their own.
void DaxText::shift_marks(int after_line, int delta)
{
    // Sorted by line: the marks below the line are the list's tail.
    const auto first = std::upper_bound(m_shift_list.begin(), m_shift_list.end(), after_line,
                                        [](int line, const DaxNumberedMark *mark) { return line < mark->line(); });
    for (auto mark = first; mark != m_shift_list.end(); ++mark)
        (*mark)->shift(delta);
}

// Deletes the cursor line and those below it, up to the end of the text. Gives -1 without changing
// a line if memory for the undo copies is lacking.
int DaxText::delete_lines(int count)
{
    if (refused() || count <= 0)
        return 0;
    // The copies below are read from the nodes, so the typed text must be in them first.
    if (!commit_line())
        return -1;
    const int line = m_cursor_line;
    count = std::min(count, m_line_count - line + 1);
    // Every line's copy for the undo first: with no memory for one, none goes.
    std::vector<DaxUndoText> removed_lines;
    try {
        removed_lines.resize(size_t(count));
    } catch (const std::bad_alloc &) {
        message(MemoryExhausted, nullptr);
        return -1;
    }
    const DaxTextLine *copied = m_current_line;
    for (DaxUndoText &copy : removed_lines) {
        if (!copy_for_undo(copied->text(), copied->length, copy))
            return -1;
        copied = copied->next;
    }
    begin_change();
    record_block();
    record_position();
    bool top_deleted = false;
    for (int i = 0; i < count; ++i) {
        // The next line moves up to the same number each time, so line stays valid for the whole
        // loop.
        DaxTextLine *gone = m_current_line;
        // Replayed after the line is back: it is held as Latin-1 again.
        if (gone->held_latin1)
            m_undo.add_line_encoding(line, true);
        m_undo.add_line_removed(std::move(removed_lines[size_t(i)]), gone->length);
        const bool last = gone->next == nullptr;
        // A line deleted above the window moves the window's lines up.
        if (gone == m_top_line)
            top_deleted = true;
        else if (line < m_window_top)
            --m_window_top;
        gone->prev->next = gone->next;
        if (gone->next)
            gone->next->prev = gone->prev;
        m_current_line = last ? gone->prev : gone->next;
        free_line(gone); // its marks go with it
        // Follows the release of the node and its marks: the marks of the line below now take over
        // this number.
        shift_marks(line, -1);
        --m_line_count;
        if (m_block_lines > 0) {
            if (line >= m_block_line && line <= m_block_line + m_block_lines - 1)
                --m_block_lines;
            else if (m_block_line > line)
                --m_block_line;
        }
        if (last) {
            // With the last line gone the cursor stands on the line above. Replayed after the
            // position recorded below the loop, this one puts the cursor where the lines come
            // back.
            m_undo.add_position(m_cursor_column, line - 1, m_window_left, m_window_top);
            --m_cursor_line;
            break;
        }
    }
    if (m_block_lines > 0 && m_block_line + m_block_lines - 1 > m_line_count) {
        m_block_lines = m_line_count - m_block_line + 1;
        if (m_block_lines <= 0)
            clear_block();
    }
    // Clears what is left of a block whose lines have all gone, column, width and kind.
    if (m_block_lines <= 0 && (m_block_width != 0 || m_line_block || m_stream_block))
        clear_block();
    // The undo inserts below the cursor, so the recorded place is one line above the deleted ones.
    // The lines come back last one first, each directly below that place, and so end up in order.
    m_undo.add_position(m_cursor_column, m_cursor_line - 1, m_window_left, m_window_top);
    // The window's top node was freed. The line that now has its number takes its place, or the
    // cursor line if the text ends above it.
    if (top_deleted) {
        m_window_top = std::min(m_window_top, m_cursor_line);
        m_top_line = node_at(m_window_top);
    }
    highlight_from(m_cursor_line, m_cursor_line);
    end_group();
    m_modified = true;
    redraw();
    return 0;
}

// Links count copies of the text below the cursor line; the cursor stays where it is. Null stands
// for an empty line. If memory runs out midway, the lines already linked stay and are recorded,
// and the result is -1.
int DaxText::insert_lines(int count, const char *text, bool skip_highlight)
{
    // Also below the start sentinel: undoing the deletion of the first line needs it.
    if (m_read_only || count <= 0)
        return 0;
    commit_line();
    const char *copy = text ? text : "";
    const int length = int(std::strlen(copy));
    const int line = m_cursor_line;
    begin_change();
    record_block();
    record_position();
    int inserted = 0;
    for (; inserted < count; ++inserted) {
        // Each new line goes directly behind the cursor line, before the ones linked earlier; as
        // all are alike, the order does not matter.
        if (!link_new_line(m_current_line, copy, length))
            break;
    }
    // What the undo deletes: the lines that found memory, not the lines asked for.
    m_undo.add_lines_inserted(inserted);
    shift_marks(line, inserted);
    if (m_window_top > line) // the window's lines moved down below the new ones
        m_window_top += inserted;
    for (int i = 0; i < inserted && m_block_lines > 0; ++i) {
        if (line >= m_block_line && line < m_block_line + m_block_lines - 1)
            ++m_block_lines;
        else if (m_block_line > line)
            ++m_block_line;
    }
    // The undo deletes from the cursor on, so it has to stand on the first new line.
    m_undo.add_position(m_cursor_column, line + 1, m_window_left, m_window_top);
    if (!skip_highlight)
        highlight_from(line + 1, line + inserted);
    end_group();
    m_modified = true;
    redraw();
    return inserted == count ? 0 : -1;
}

// Sorts count lines from first on by ascending keys, one key per line; equal keys keep their
// order. The sentinel cannot take part. The same method serves the undo, with former line numbers
// as keys.
int DaxText::reorder_lines(int first, int count, const int32_t *keys)
{
    if (m_read_only || count < 2 || first < 2 || first + count - 1 > m_line_count || !keys)
        return 0;
    // Must come before the nodes are collected, since a commit can replace the cursor line's node.
    if (!commit_line())
        return -1;
    std::vector<DaxTextLine *> lines(static_cast<size_t>(count));
    DaxTextLine *line = node_at(first);
    for (int i = 0; i < count; ++i, line = line->next)
        lines[size_t(i)] = line;
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [keys](int a, int b) { return keys[a] < keys[b]; });

    // Replaying the former line numbers in their new order restores the order.
    auto *former = new int32_t[size_t(count)];
    for (int i = 0; i < count; ++i)
        former[i] = first + order[size_t(i)];
    begin_change();
    m_undo.add_lines_reordered(first, count, former);

    // Both neighbours are read before relinking changes the links. There is always a line before,
    // because first is at least 2.
    DaxTextLine *before = lines.front()->prev;
    DaxTextLine *after = lines.back()->next;
    for (int i = 0; i < count; ++i) {
        DaxTextLine *moved = lines[size_t(order[size_t(i)])];
        before->next = moved;
        moved->prev = before;
        before = moved;
        // Bookmarks and diff marks follow their lines.
        for (DaxLineMark *mark = moved->marks; mark; mark = mark->next_on_line) {
            // Sets the mark to its line's new number by shifting it by the difference. Marks
            // without a number, such as the diff colour, just travel with the node.
            if (auto *numbered = dynamic_cast<DaxListedMark *>(mark))
                numbered->shift(first + i - numbered->line());
        }
    }
    before->next = after;
    if (after)
        after->prev = before;
    // Moving the lines has put the marks out of order, and shift_marks, unregister and
    // jump_to_mark rely on lists sorted by line.
    sort_by_line(m_bookmarks);
    sort_by_line(m_diff_marks);
    sort_by_line(m_shift_list);
    // Cursor and window keep their line numbers, which now belong to other nodes.
    refind_lines();
    highlight_from(first, first + count - 1);
    end_group();
    m_modified = true;
    redraw();
    return 0;
}

// Walks the list once and sets both node pointers from their line numbers. Needed after lines were
// relinked without moving cursor or window.
void DaxText::refind_lines()
{
    DaxTextLine *line = m_first_line;
    for (int n = 1; line; ++n, line = line->next) {
        if (n == m_cursor_line)
            m_current_line = line;
        if (n == m_window_top)
            m_top_line = line;
    }
}

// Lays the fills of the whole text again for the new width, as a single undo group. Each line
// takes two passes: the old fills go, then the new ones are laid. An invalid width or a failed
// commit gives -1, and nothing to do gives 0.
int DaxText::change_tab_width(int width)
{
    if (width < 1 || width > 100)
        return -1;
    if (width == m_tab_width || m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    const int old_width = m_tab_width;
    // The loop moves the cursor through the whole text, so its place and the window's are kept for
    // the end.
    const int column = m_cursor_column, line = m_cursor_line, left = m_window_left, top = m_window_top;
    const unsigned char mode = *s_insert_mode;
    *s_insert_mode = 1;
    // Keeps delete_chars and insert_string from laying fills by themselves, which would work with
    // the old width.
    m_laying_fill = true;
    begin_change();
    m_undo.add_tab_width(old_width);
    for (int n = 2; n <= m_line_count; ++n) {
        cursor_line(n);
        // The old fills go; a TAB whose fill was typed over becomes a space.
        // Fills count from the TAB's column as it stood before this line changed.
        int removed = 0;
        for (int c = 1; c <= current_length(); ++c) {
            if (current_char(c) != '\t')
                continue;
            // The fills removed so far are added back, as each fill was laid for the TAB's column
            // before this pass began.
            const int old_column =
                dax_screen_column(current_text(), current_length(), c, shows_utf8(m_current_line)) + removed;
            // A fill cut off by the line's end counts only up to there.
            const int fill = std::min(dax_tab_fill(old_column, old_width), current_length() - c);
            bool blank = true;
            for (int i = 1; i <= fill; ++i)
                blank = blank && current_char(c + i) == ' ';
            // Stands behind an intact TAB to delete its blanks, or on the TAB itself to replace
            // it.
            cursor_column(blank ? c + 1 : c);
            if (blank) {
                delete_chars(fill);
                removed += fill;
            } else {
                delete_chars(1);
                insert_string(" ", false);
            }
        }
        for (int c = 1; c <= current_length(); ++c) {
            if (current_char(c) != '\t')
                continue;
            // Counts the new fills laid further left, so the TABs must be taken from left to
            // right.
            const int fill =
                dax_tab_fill(dax_screen_column(current_text(), current_length(), c, shows_utf8(m_current_line)), width);
            if (fill > 0) {
                cursor_column(c + 1);
                insert_string(std::string(size_t(fill), ' ').c_str(), false);
            }
            // Steps over the blanks just laid.
            c += fill;
        }
    }
    m_tab_width = width;
    *s_insert_mode = mode;
    m_laying_fill = false;
    // The window goes first without the cursor; the cursor calls then scroll only if its place
    // lies outside.
    window_left(left, false);
    window_top(top, false);
    cursor_line(line);
    cursor_column(column);
    highlight_from(1, -1);
    end_group();
    m_modified = true;
    redraw();
    return 0;
}

// ---- blocks

int DaxText::block_kind() const
{
    // A size of 0 in either direction means no block, whatever the flags say. With a size and
    // neither flag set it is a column block.
    if (m_block_width == 0 || m_block_lines == 0)
        return DaxNoBlock;
    if (m_line_block)
        return DaxLineBlock;
    return m_stream_block ? DaxStreamBlock : DaxColumnBlock;
}

// The lines and a column block's columns are inclusive: column 5 with width 3 ends at 7. For a
// stream block the end column is the stored one, and in_block shows the text up to the column
// before it.
DaxBlockExtent DaxText::block_extent() const
{
    const int kind = block_kind();
    const int end_column = kind == DaxStreamBlock ? m_block_width : m_block_column + m_block_width - 1;
    return {kind, m_block_column, m_block_line, end_column, m_block_line + m_block_lines - 1};
}

// Sets the place and size but not the kind. width_or_end is a width, or the end column if the
// block is a stream block.
void DaxText::set_block(int start_column, int start_line, int width_or_end, int line_count)
{
    m_block_column = start_column;
    m_block_line = start_line;
    m_block_width = width_or_end;
    m_block_lines = line_count;
    redraw();
}

// Leaves the size alone, except that DaxNoBlock sets it to 0. Callers that change both must set
// the size first.
void DaxText::set_block_kind(int kind)
{
    switch (kind) {
    case DaxNoBlock:
        m_block_width = m_block_lines = 0;
        break;
    case DaxLineBlock:
        m_line_block = true;
        m_stream_block = false;
        break;
    case DaxColumnBlock:
        m_line_block = m_stream_block = false;
        break;
    case DaxStreamBlock:
        m_stream_block = true;
        m_line_block = false;
        break;
    }
    redraw();
}

void DaxText::clear_block()
{
    set_block(0, 0, 0, 0);
    m_line_block = m_stream_block = false;
}

void DaxText::mark_line()
{
    if (m_cursor_line <= 1)
        return;
    const int line = m_cursor_line;
    const int kind = block_kind();
    if (kind == DaxNoBlock) {
        set_block(m_cursor_column, line, 1, 1);
    } else if (kind == DaxLineBlock) {
        int start = m_block_line;
        int end = m_block_line + m_block_lines - 1;
        if (line < start)
            start = line;
        else if (line > end)
            end = line;
        else if (line == start || line == end)
            start = end = line;
        else if (line - start < end - line)
            start = line;
        else
            end = line;
        set_block(m_block_column, start, m_block_width, end - start + 1);
    }
    // A column or stream block reaches this point with its lines unchanged and simply becomes a
    // line block.
    set_block_kind(DaxLineBlock);
}

void DaxText::mark_edge()
{
    if (m_cursor_line <= 1)
        return;
    const int kind = block_kind();
    // The first edge is a column block of one cell at the cursor.
    if (kind == DaxNoBlock) {
        m_line_block = m_stream_block = false;
        set_block(cursor_screen_column(), m_cursor_line, 1, 1);
        return;
    }
    if (kind != DaxLineBlock) {
        // Rows and columns each move their nearer end to the cursor.
        auto adjust = [](int &start, int &end, int at) {
            // For a range of 5 to 9, 3 gives 3 to 9, 6 gives 6 to 9 and 8 gives 5 to 8. A range of
            // two shrinks to the one under the cursor, as neither end is the one to move.
            if (at < start)
                start = at;
            else if (at > end)
                end = at;
            else if (end - start + 1 == 2)
                start = end = at;
            else if (at - start < end - at)
                start = at;
            else
                end = at;
        };
        DaxBlockExtent extent = block_extent();
        adjust(extent.start_line, extent.end_line, m_cursor_line);
        // A stream block counts bytes and a column block cells, so the cursor's column is taken in
        // the block's own unit.
        adjust(extent.start_column, extent.end_column, m_stream_block ? m_cursor_column : cursor_screen_column());
        const int third = m_stream_block ? extent.end_column : extent.end_column - extent.start_column + 1;
        set_block(extent.start_column, extent.start_line, third, extent.end_line - extent.start_line + 1);
    }
    // For a line block this is the whole effect: it turns into a column block over the same lines.
    m_line_block = false;
    redraw();
}

void DaxText::mark_word()
{
    if (m_cursor_line <= 1)
        return;
    // From the cursor's character out over the word characters on either
    // side, judged in the line's encoding (0-based byte indexes; past the
    // line's end a byte is a column and no word character).
    const char *text = current_text();
    const int length = current_length();
    const bool utf8 = shows_utf8(m_current_line);
    auto in_word = [&](int at) { return at < length && dax_word_character_at(text, length, at, utf8); };
    const int cursor = m_cursor_column - 1;
    int start = cursor;
    while (start > 0 && start <= length && in_word(dax_previous_character(text, start, utf8)))
        start = dax_previous_character(text, start, utf8);
    // The cursor's own character is always included, even if it is not a word character.
    int end = cursor < length ? dax_next_character(text, length, cursor, utf8) : cursor + 1; // exclusive
    while (in_word(end))
        end = dax_next_character(text, length, end, utf8);
    // A single character marks nothing and leaves the present block alone. In "foo bar" with the
    // cursor on the a, start is 4 and end 7, which gives a block at column 5 with width 3.
    if (start < length && dax_next_character(text, length, start, utf8) < end) { // more than one character
        m_line_block = m_stream_block = false;
        const int first = dax_screen_column(text, length, start + 1, utf8);
        set_block(first, m_cursor_line, dax_screen_column(text, length, end + 1, utf8) - first, 1);
    }
}

// ---- marks

void DaxText::unregister(DaxListedMark *mark)
{
    // The lists are sorted by line: only the marks of the same line are looked at.
    DaxNumberedMark *numbered = mark;
    auto by_line = [](const DaxNumberedMark *a, const DaxNumberedMark *b) { return a->line() < b->line(); };
    // A listed mark stands in one of the first two lists and in m_shift_list, so all three are
    // searched. The mark's line must still be the one the lists were sorted by, or the range would
    // miss it. It is neither deleted nor taken off its line here.
    for (auto *list : {&m_bookmarks, &m_diff_marks, &m_shift_list}) {
        const auto range = std::equal_range(list->begin(), list->end(), numbered, by_line);
        const auto found = std::find(range.first, range.second, numbered);
        if (found != range.second)
            list->erase(found);
    }
}

// The line owns the mark from here on, and free_line deletes it. The sorted lists hold plain
// pointers. A numbered mark must already carry the number of this line, since that decides its
// place in the lists.
void DaxText::add_mark(DaxTextLine *line, DaxLineMark *mark)
{
    mark->next_on_line = line->marks;
    line->marks = mark;
    if (auto *listed = dynamic_cast<DaxListedMark *>(mark)) {
        insert_sorted(listed->kind() == DaxBookmarkKind ? m_bookmarks : m_diff_marks, listed);
        insert_sorted(m_shift_list, listed);
    }
    redraw();
}

DaxLineMark *DaxText::find_mark(DaxTextLine *line, int kind) const
{
    for (DaxLineMark *mark = line->marks; mark; mark = mark->next_on_line) {
        if (mark->kind() == kind)
            return mark;
    }
    return nullptr;
}

// Adds a bookmark to the cursor line or removes the one it has. The sentinel takes none.
void DaxText::toggle_bookmark()
{
    if (m_cursor_line <= 1)
        return;
    DaxTextLine *line = m_current_line;
    DaxLineMark *existing = find_mark(line, DaxBookmarkKind);
    if (!existing) {
        add_mark(line, new DaxBookmark(*this, m_cursor_line));
        return;
    }
    // Walks by the address of the link, so the first mark of the line is unlinked in the same way
    // as a later one. The mark has to leave the chain before it is deleted.
    DaxLineMark **link = &line->marks;
    while (*link != existing)
        link = &(*link)->next_on_line;
    *link = existing->next_on_line;
    delete existing;
    redraw();
}

void DaxText::set_bookmark(int line)
{
    // Line numbers below 2 are refused here, because node_at would answer some of them with the
    // sentinel.
    DaxTextLine *node = line >= 2 ? node_at(line) : nullptr;
    if (node && !find_mark(node, DaxBookmarkKind))
        add_mark(node, new DaxBookmark(*this, line));
}

// Follows set_bookmark: one mark of the kind per line, and lines outside the text are ignored.
void DaxText::set_diff_mark(int line)
{
    DaxTextLine *node = line >= 2 ? node_at(line) : nullptr;
    if (node && !find_mark(node, DaxDiffMarkKind))
        add_mark(node, new DaxDiffMark(*this, line));
}

// Colours count lines from the cursor line down, stopping at the end of the text. A line that has
// a colour gets the new value in the mark it has, so it never holds two.
void DaxText::set_diff_color(int count, int value)
{
    DaxTextLine *line = m_current_line;
    for (int i = 0; i < count && line; ++i, line = line->next) {
        if (auto *colour = static_cast<DaxDiffColor *>(find_mark(line, DaxDiffColorKind)))
            colour->set_value(value);
        else
            add_mark(line, new DaxDiffColor(value));
    }
    redraw();
}

// Relies on the ascending order: forward takes the first mark below the cursor, backward keeps the
// last one above it. With marks on 3, 8 and 12 and the cursor on 8 these are 12 and 3. If there is
// none, the cursor stays.
void DaxText::jump_to_mark(const std::vector<DaxNumberedMark *> &list, bool forward)
{
    int target = -1;
    for (const DaxNumberedMark *mark : list) {
        if (forward && mark->line() > m_cursor_line) {
            target = mark->line();
            break;
        }
        if (!forward && mark->line() < m_cursor_line)
            target = mark->line();
    }
    if (target > 0)
        cursor_line(target);
}

// The array must have room for n numbers. Places beyond the last mark are set to 0, which is not a
// line number.
void DaxText::mark_lines(const std::vector<DaxNumberedMark *> &list, int *lines, int n)
{
    for (int i = 0; i < n; ++i)
        lines[i] = size_t(i) < list.size() ? list[size_t(i)]->line() : 0;
}

// ---- drawing

bool DaxText::in_block(int line, int column, int screen_column, int cells) const
{
    const DaxBlockExtent block = block_extent();
    if (block.kind == DaxNoBlock || line < block.start_line || line > block.end_line)
        return false;
    switch (block.kind) {
    case DaxLineBlock:
        return true;
    case DaxColumnBlock:
        // A wide character belongs to the block if one of its cells does: cells 4 and 5 are inside
        // a block that starts at column 5.
        return screen_column + cells - 1 >= block.start_column && screen_column <= block.end_column;
    default: // stream: up to the column before the end column on the last line (ends in a fill are the TAB's)
        // The two edges are worked out by render before it paints the rows. If the block lies on
        // one line, both tests apply to it.
        if (line == block.start_line && column < m_shown_stream_start)
            return false;
        return line != block.end_line || column < m_shown_stream_end;
    }
}

// The search match wins over the block and the block over the syntax colour.
int DaxText::cell_colour(int line, int column, int screen_column, int cells, uint32_t run_class) const
{
    if (line == m_match_line && column >= m_match_column && column < m_match_column + m_match_length)
        return 11;
    if (in_block(line, column, screen_column, cells))
        return 2;
    static const int by_class[8] = {1, 1, 6, 7, 8, 9, 10, 10};
    return run_class < 8 ? by_class[run_class] : 1;
}

// Paints a row that belongs to no line of text. The display name comes before the file name, and
// without either the plain text is shown.
void DaxText::put_sentinel_row(int row, const char *pattern, const char *plain, int shade)
{
    const std::string &name = !m_display_name.empty() ? m_display_name : m_file_name;
    const QByteArray text = name.empty() ? QByteArray(plain) : QByteArray(pattern).replace("%s", name.c_str());
    const int columns = m_display->columns();
    for (int i = 0; i < columns; ++i) {
        // The text scrolls sideways with the window, and columns past its end are blank.
        const int at = m_window_left - 1 + i;
        const int c = at < text.size() ? static_cast<unsigned char>(text[at]) : ' ';
        m_display->put_char(i, row, c, 1 + shade);
    }
}

// Paints one line from the window's left column on, reading text and runs from the edit buffer if
// the line is being edited. It needs a display, which render has tested for.
void DaxText::render_row(int row, DaxTextLine *line, int line_number)
{
    const bool edited = line == m_current_line && m_buffer_active;
    const char *text = edited ? m_edit_buffer.data() : line->text();
    const int length = edited ? m_buffer_length : line->length;
    const uint32_t *runs = edited ? m_buffer_attributes.data() : (line->attributes ? line->attributes : no_runs);
    const int shade = m_shaded_lines && line_number % 2 == 1 ? 128 : 0;
    const bool tabs = m_display->display_tabs();

    bool bookmark = false;
    int colour_mark = 0;
    for (const DaxLineMark *mark = line->marks; mark; mark = mark->next_on_line) {
        if (mark->kind() == DaxBookmarkKind)
            bookmark = true;
        else if (mark->kind() == DaxDiffColorKind)
            colour_mark = static_cast<const DaxDiffColor *>(mark)->value();
    }
    m_display->set_line_number(row, line_number - 1);
    m_display->set_bookmark_flag(row, bookmark);
    m_display->set_line_color(row, colour_mark);

    // A valid UTF-8 line shows each character in its cells (a wide one in
    // two, the second covered by it; its marks with it), the window's left
    // column counted in cells; any other line shows one byte per cell.
    const bool utf8 = shows_utf8(line);
    const std::vector<DaxScreenCharacter> characters =
        utf8 ? dax_characters(text, length) : std::vector<DaxScreenCharacter>();
    const int columns = m_display->columns();
    // The first character shown: the one that covers the left column.
    size_t next = 0;
    int screen = 1; // where that character starts
    int byte_column = 1;
    // Passes over characters that end left of the window. A wide character in cells 4 and 5 with
    // left column 5 is not passed over: screen stays 4 and only its second half will be shown.
    for (; next < characters.size() && screen + characters[next].cells <= m_window_left; ++next) {
        screen += characters[next].cells;
        byte_column += characters[next].bytes;
    }
    // Reached when the window starts behind the last character, and for lines that are not UTF-8,
    // whose list is empty. From there on each column is one byte, so the rest of the way is simply
    // added.
    if (next == characters.size()) {
        byte_column += m_window_left - screen;
        screen = m_window_left;
    }
    // Skip the runs up to the left column.
    int run = 0;
    int run_end = runs[0] ? int(dax_run_length(runs[0])) : 0; // column where the run ends, 0-based exclusive
    for (int i = 0; i < columns;) {
        const int column = byte_column;
        int width = 1; // the bytes of the cell's character
        int cells = 1;
        if (next < characters.size()) {
            width = characters[next].bytes;
            cells = characters[next].cells;
            ++next;
        }
        byte_column += width;
        // Several runs can end before this column, above all at the window's left edge, so this is
        // a loop. Behind the last run the class is DaxNormal.
        while (runs[run] != 0 && column - 1 >= run_end) {
            ++run;
            run_end += runs[run] ? int(dax_run_length(runs[run])) : 0;
        }
        const uint32_t run_class = runs[run] != 0 ? dax_run_class(runs[run]) : DaxNormal;
        int colour = cell_colour(line_number, column, screen, cells, run_class);
        int c = column <= length ? static_cast<unsigned char>(text[column - 1]) : ' ';
        QString joined; // a character of more than one code point
        if (width > 1) {
            const QString character = QString::fromUtf8(text + column - 1, width);
            const QVector<uint> codes = character.toUcs4();
            // Takes the first code point; if there are more, the whole character is also kept for
            // put_joined.
            c = int(codes.value(0, '?'));
            if (codes.size() > 1)
                joined = character;
        } else if (c == '\t') {
            if (tabs) {
                // A TAB gets a visible sign and its own colour, except inside a block, where the
                // block's colour stays. Its fill is stored as blanks and painted as such.
                c = 187;
                if (colour != 2)
                    colour = 5;
            } else {
                c = ' ';
            }
        } else if (c < 32) {
            // Control characters are shown as a printable one in a colour of their own: 1 becomes
            // 65, the letter A.
            c += 64;
            colour = 4;
        }
        // A wide character cut by the window's left edge shows its visible half blank.
        const int shown = screen + cells - (m_window_left + i);
        // Advances i by the cells painted, which is why the outer loop has no step of its own. For
        // the character in cells 4 and 5 with left column 5, shown is 4 + 2 - 5 = 1.
        for (int k = 0; k < shown && i < columns; ++k, ++i) {
            // The first cell carries the character and the others are marked as covered by it.
            const int cell = shown < cells ? ' ' : k == 0 ? c : DaxEditorView::CoveredCell;
            if (k == 0 && shown == cells && !joined.isEmpty())
                m_display->put_joined(i, row, joined, colour + shade);
            else
                m_display->put_char(i, row, cell, colour + shade);
        }
        screen += cells;
    }
}

// Paints the whole window, but returns at once while m_display_done is set, so repeated calls
// without a change cost nothing.
void DaxText::render()
{
    if (!m_display || m_display_done || !m_display_enabled)
        return;
    const int rows = m_display->rows();
    const int columns = m_display->columns();
    if (rows <= 0 || columns <= 0)
        return;
    m_display->prepare_display(1);
    // in_block compares with these two columns, so they must be set before the first row is
    // painted.
    if (block_kind() == DaxStreamBlock) {
        const DaxBlockExtent block = block_extent();
        m_shown_stream_start = stream_edge(block.start_line, block.start_column);
        m_shown_stream_end = stream_edge(block.end_line, block.end_column);
    }
    DaxTextLine *line = m_top_line;
    int number = m_window_top;
    bool end_shown = false;
    for (int row = 0; row < rows; ++row) {
        if (line && number == 1) {
            // Line 1 is odd: shaded when shading is on.
            put_sentinel_row(row, "========== Begin Of File [%s] ==========", begin_sentinel, m_shaded_lines ? 128 : 0);
        } else if (line) {
            render_row(row, line, number);
        } else {
            // The end row appears once, directly below the last line; the rows under it are
            // painted blank.
            if (!end_shown)
                put_sentinel_row(row,
                                 "=========== End Of File [%s] ===========", "=========== End Of File ===========", 0);
            else
                put_sentinel_row(row, "", "", 0);
            end_shown = true;
        }
        // Rows without a text line must clear number, bookmark and colour, or those of the line
        // shown there before would remain.
        if (!line || number == 1) {
            m_display->set_line_number(row, 0);
            m_display->set_bookmark_flag(row, false);
            m_display->set_line_color(row, 0);
        }
        if (line) {
            line = line->next;
            ++number;
        }
    }
    m_display_done = true;
}

// Moves the cursor to the partner of the bracket under it, searching forward from an opening
// bracket and backward from a closing one. Brackets of the same kind in between are counted; other
// kinds are ignored.
void DaxText::match_bracket()
{
    static const char openers[] = "<{([";
    static const char closers[] = ">})]";
    const char here = current_char(m_cursor_column);
    const char *open = std::strchr(openers, here);
    const char *close = std::strchr(closers, here);
    // The test for 0 is needed because strchr also finds the final 0 of a string.
    if (!here || (!open && !close))
        return;
    const bool forward = open != nullptr;
    // Both strings list the kinds in the same order, so an index in one finds the partner in the
    // other.
    const char partner = forward ? closers[open - openers] : openers[close - closers];
    const char partner_text[2] = {partner, '\0'};
    // The search reads the nodes, so the typed text must be in them, and m_current_line is taken
    // only after this, as a commit can replace it.
    commit_line();
    if (m_display)
        m_display->message(SearchStarts, partner_text);
    // The search begins on the bracket itself, which raises the depth to 1. In (a(b)c) from column
    // 1 the depth goes 1, 2, 1 and reaches 0 in column 7.
    int depth = 0;
    int line_number = m_cursor_line;
    DaxTextLine *line = m_current_line;
    int column = m_cursor_column;
    while (line && line_number >= 2) {
        const char *text = line->text();
        for (; column >= 1 && column <= line->length; column += forward ? 1 : -1) {
            if (text[column - 1] == here) {
                ++depth;
            } else if (text[column - 1] == partner && --depth == 0) {
                cursor_line(line_number);
                cursor_column(column);
                if (m_display)
                    m_display->message(SearchHit, partner_text);
                return;
            }
        }
        line = forward ? line->next : line->prev;
        line_number += forward ? 1 : -1;
        // Enters the next line at its near end. Going backward into an empty line gives column 0,
        // and the inner loop skips it.
        if (line)
            column = forward ? 1 : line->length;
    }
    if (m_display)
        m_display->message(SearchMiss, partner_text);
}
