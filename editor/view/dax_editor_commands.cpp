// The editor window's key commands: the dispatcher of command strings, the
// vocabulary of command names, and the slots that run text operations.

#include "editor/text/dax_clip_text.h"
#include "editor/text/dax_text.h"
#include "editor/text/dax_utf8.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"

#include <QApplication>
#include <QClipboard>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// What the dispatcher does around a command.
enum : unsigned {
    // The bits are combined per command and tested in run_command(): Edits, DropsBlock and
    // ClearsMatch act before the command runs, Moves after it. NotOnReadOnly has an effect only
    // together with Edits.
    Moves = 1,        // the block follows a running selection, else goes (without persistent selection)
    Edits = 2,        // nothing on a read-only window; ends the marking states
    DropsBlock = 4,   // without persistent selection the block goes first
    ClearsMatch = 8,  // the highlight of the last search hit goes
    NotOnReadOnly = 16, // on a read-only window the key is not taken
};

} // namespace

// One table entry. The function is a plain pointer, which lambdas without captures convert to, so
// the window and its text come in as arguments.
struct DaxEditorIO::Command
{
    unsigned flags;
    void (*run)(DaxEditorIO &window, DaxText &text);
};

namespace {

// Grows or shrinks a line or column block by lines (not below one line).
void resize_block(DaxText &text, int lines)
{
    const DaxBlockExtent block = text.block_extent();
    if (block.kind == DaxNoBlock || block.kind == DaxStreamBlock)
        return;
    const int count = std::max(1, block.end_line - block.start_line + 1 + lines);
    text.set_block(block.start_column, block.start_line, block.end_column - block.start_column + 1, count);
}

void move_keeping_screen_column(DaxText &text, DaxDirection direction)
{
    // The column on screen is remembered rather than the column in the line, since TABs and
    // multi-byte characters put the same line column at different places on the two lines.
    const int column = text.cursor_screen_column();
    text.move_cursor(direction, 1);
    text.cursor_to_screen_column(column);
}

} // namespace

// ---- the dispatcher

namespace {

// The names of a command string of several "name(argument)" commands, in order.
std::vector<std::string> command_names(const std::string &commands)
{
    // For "copy-to-clipboard() block-delete()" the result is the two names without parentheses. An
    // argument is skipped, and a string with no complete pair of parentheses gives an empty list.
    std::vector<std::string> names;
    size_t at = 0;
    for (;;) {
        const size_t open = commands.find('(', at);
        if (open == std::string::npos)
            break;
        const size_t close = commands.find(')', open);
        if (close == std::string::npos)
            break;
        // Trims blanks and TABs before the name, and blanks and line ends between the name and its
        // parenthesis. An empty name, as in "()", leaves first equal to last and is not added.
        size_t first = commands.find_first_not_of(" \t", at);
        size_t last = open;
        while (last > first && (commands[last - 1] == ' ' || commands[last - 1] == '\n' || commands[last - 1] == '\r'))
            --last;
        if (first < last)
            names.push_back(commands.substr(first, last - first));
        at = close + 1;
    }
    return names;
}

constexpr std::string_view selecting_prefix = "sft-cursor-";

// The name as the table holds it: a shifted cursor move is the move.
std::string_view table_name(const std::string &name)
{
    // Only the first four characters, "sft-", are cut, so "sft-cursor-up" is looked up as
    // "cursor-up". The view points into the string passed in, which has to outlive the lookup.
    return name.compare(0, selecting_prefix.size(), selecting_prefix) == 0 ? std::string_view(name).substr(4)
                                                                             : std::string_view(name);
}

} // namespace

// Takes either a command string or a text of at most one byte, which is typed. The result tells
// whether the key was used; for several commands, one that was used is enough. The window is
// redrawn once, after the last command.
bool DaxEditorIO::execute_key_command(const char *command)
{
    if (!m_text || !command)
        return false;
    if (std::strlen(command) < 2)
        return type_text(command);
    bool used = false;
    // The call stands left of the ||, so that the later commands still run after one has been
    // used.
    for (const std::string &name : command_names(command))
        used = run_command(name) || used;
    refresh();
    return used;
}

// Answers without running anything. A single byte counts as a command because
// execute_key_command() types it. The window's state, such as read-only, is not looked at, so a
// true here does not promise that the command will have an effect.
bool DaxEditorIO::runs_key_command(const char *command)
{
    if (!command || !*command)
        return false;
    if (std::strlen(command) < 2)
        return true;
    const std::vector<std::string> names = command_names(command);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string &name) { return commands().count(table_name(name)) > 0; });
}

void DaxEditorIO::leave_start_sentinel()
{
    if (m_text->cursor_line() <= 1 && m_text->line_count() > 1) {
        m_text->cursor_line(2);
        m_text->cursor_column(1);
    }
}

// The caller may pass its own insertion, which is then run once per cursor line; without one the
// same text goes into each. The text is needed in either case, since its length decides where the
// cursor ends up.
bool DaxEditorIO::type_text(const char *text, const std::function<int()> &insert)
{
    m_text->drop_redo();
    if (read_only())
        return false;
    leave_start_sentinel();
    m_key_selection = m_mark_mode = false;
    m_text->set_match(0, 0, 0);
    // A marked stream gives way to what is typed, in the same undo step.
    m_text->begin_group();
    // When the marked stream cannot be deleted, nothing is typed, but the key still counts as
    // used. The group has to be closed on this path too, or later edits would join the same undo
    // step.
    if (!m_persistent_selection && m_text->block_kind() == DaxStreamBlock && m_text->delete_block() != 0) {
        m_text->end_group();
        refresh();
        return true;
    }
    m_text->cursor_to_character_start();
    // Read after the deletion and after the step to the character's start, as both can move the
    // cursor.
    const int column = m_text->cursor_column();
    for_each_cursor_line(insert ? insert : [&] { return m_text->insert_string(text, false); });
    m_text->end_group();
    // Behind what was typed; an empty binding only moves one column right.
    m_text->cursor_column(column + (*text ? int(std::strlen(text)) : 1));
    refresh();
    return true;
}

// The edit runs at the cursor's screen column of each cursor line (the
// character there on a valid UTF-8 line).
bool DaxEditorIO::type_characters(const QString &typed)
{
    if (read_only())
        return false;
    leave_start_sentinel(); // before the encodings of the lines it goes into are looked at
    // ASCII characters have the same bytes in Latin-1 and UTF-8, so they need no look at the
    // encodings of the lines.
    const bool ascii = std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return type_text(typed.toLatin1().constData());
    // Each cursor line takes the characters in its own encoding, as it is
    // once a marked stream has given way, the lines looked at in one pass as
    // a column paste's pieces are; none takes them when one of them cannot
    // hold them.
    const bool replaces_stream = !m_persistent_selection && m_text->block_kind() == DaxStreamBlock;
    const DaxBlockExtent block = m_text->block_extent();
    const int line = replaces_stream ? block.start_line : m_text->cursor_line();
    const QByteArray utf8 = typed.toUtf8();
    // The clip holds the same characters once per cursor line, so that each copy can come back in
    // the encoding of its own line.
    DaxClipText pieces;
    for (int i = 0; i < cursor_lines(); ++i)
        pieces.add_piece(utf8.constData(), utf8.size());
    QString unwritable;
    const std::unique_ptr<DaxClipText> encoded = m_text->clip_for_lines(
        pieces, replaces_stream ? m_text->stream_start_takes_utf8() : m_text->line_takes_utf8(line),
        replaces_stream ? block.end_line + 1 : line + 1, unwritable);
    // Checked before anything is changed, so a refusal leaves the marked stream and the text as
    // they were. The key counts as used, because the user has been told.
    if (!encoded) {
        refuse_unwritable(unwritable, false);
        return true;
    }
    const char *piece = encoded->first_piece();
    // for_each_cursor_line() calls this once per line from the top down, the order in which the
    // pieces were encoded; stepping to the next piece on each call keeps the two together.
    return type_text(piece, [&] {
        const int result = m_text->insert_string(piece, false);
        piece = encoded->next_piece();
        return result;
    });
}

// True means that characters were refused and a message was shown, and the caller must then insert
// nothing.
bool DaxEditorIO::refuse_unwritable(const QString &text, bool utf8)
{
    const QString unwritable = dax_unwritable(text, utf8);
    if (unwritable.isEmpty())
        return false;
    unwritable_box(unwritable, "inserted");
    return true;
}

// Runs an edit on each line the extended cursor covers, as one undo step. The cursor is put back
// to where it started, so a caller that wants it elsewhere moves it afterwards.
void DaxEditorIO::for_each_cursor_line(const std::function<int()> &edit)
{
    const int column = m_text->cursor_column(), line = m_text->cursor_line();
    const int screen = m_text->cursor_screen_column();
    const int lines = cursor_lines();
    m_text->begin_group();
    for (int i = 0; i < lines; ++i) {
        m_text->cursor_line(line + i);
        // The first line is edited at the exact column. On the others the cell below it on screen
        // is looked for, since their bytes may be laid out differently.
        if (i == 0)
            m_text->cursor_column(column);
        else
            m_text->cursor_to_screen_column(screen);
        // A failed edit ends the loop; the lines already done keep their change.
        if (edit() != 0)
            break;
    }
    m_text->end_group();
    m_text->cursor_line(line);
    m_text->cursor_column(column);
}

// Has to run before the cursor moves, as run_command() does it: the anchor is the position the
// move starts from. The first call to stretch_block() marks the single cell there.
void DaxEditorIO::start_key_selection(bool stream)
{
    m_key_selection = true;
    m_selection_stream = stream;
    m_anchor_column = m_text->cursor_column();
    m_anchor_line = m_text->cursor_line();
    m_text->set_match(0, 0, 0);
    stretch_block();
}

// The block from the anchor to the cursor: a stream runs from the earlier
// position to (not including) the later one; a column block spans both cells
// on screen.
void DaxEditorIO::stretch_block()
{
    const int column = m_text->cursor_column(), line = m_text->cursor_line();
    if (m_selection_stream) {
        const bool anchor_first =
            m_anchor_line < line || (m_anchor_line == line && m_anchor_column <= column);
        const int first_column = anchor_first ? m_anchor_column : column;
        const int first_line = anchor_first ? m_anchor_line : line;
        int end_column = anchor_first ? column : m_anchor_column;
        const int end_line = anchor_first ? line : m_anchor_line;
        if (first_line == end_line && end_column == first_column)
            ++end_column; // the single cell at the cursor
        m_text->set_block(first_column, first_line, end_column, end_line - first_line + 1);
        m_text->set_block_kind(DaxStreamBlock);
    } else {
        // Both ends are compared as screen columns. An anchor in cell 10 and the cursor in cell 6
        // give left 6 and a width of 10 - 6 + 1 = 5, both cells included. The third argument is a
        // width here, while the stream case passes an end column.
        const int anchor = m_text->screen_column_at(m_anchor_line, m_anchor_column);
        const int screen = m_text->cursor_screen_column();
        const int left = std::min(anchor, screen), right = std::max(anchor, screen);
        const int top = std::min(m_anchor_line, line), bottom = std::max(m_anchor_line, line);
        m_text->set_block(left, top, right - left + 1, bottom - top + 1);
        m_text->set_block_kind(DaxColumnBlock);
    }
}

// A running selection or the mark mode makes the block follow the cursor. Otherwise a move takes
// the marking away, unless the selection is persistent.
void DaxEditorIO::after_move()
{
    if (m_key_selection || m_mark_mode)
        stretch_block();
    else if (!m_persistent_selection)
        m_text->clear_block();
}

// Runs one command with the steps its flags ask for. The result is false for an unknown name,
// which changes nothing, and for a command whose key is not taken on a read-only window.
bool DaxEditorIO::run_command(const std::string &name)
{
    const auto &table = commands();
    const bool selecting = name.compare(0, selecting_prefix.size(), selecting_prefix) == 0;
    const auto found = table.find(table_name(name));
    if (found == table.end())
        return false;
    const Command &command = found->second;
    // Undo and redo need the steps that can be redone; any other known command, even a mere cursor
    // move, discards them.
    if (name != "undo" && name != "redo")
        m_text->drop_redo();
    if (selecting) {
        if (!m_key_selection && m_text->cursor_line() > 1)
            start_key_selection(m_stream_selection);
    } else {
        m_key_selection = false;
    }
    if (command.flags & Edits) {
        // The command is skipped in either case; the flag decides whether the key is reported as
        // used.
        if (read_only())
            return !(command.flags & NotOnReadOnly);
        m_key_selection = m_mark_mode = false;
        if ((command.flags & DropsBlock) && !m_persistent_selection)
            m_text->clear_block();
    }
    // Done before the command runs, so that a hit which the command itself finds keeps its
    // highlight.
    if (command.flags & ClearsMatch)
        m_text->set_match(0, 0, 0);
    command.run(*this, *m_text);
    if (command.flags & Moves)
        after_move();
    return true;
}

// ---- the vocabulary

void DaxEditorIO::delete_left(bool join)
{
    // In insert mode the character left of the cursor is removed; in overwrite mode a blank is
    // written over it, so the rest of the line stays in place. With an extended cursor this
    // happens on each of its lines. In column 1 nothing is deleted, but the line may be joined to
    // the previous one.
    DaxText &text = *m_text;
    if (text.cursor_column() > 1) {
        text.begin_group();
        // The character left of the cursor, whole.
        text.cursor_to_screen_column(text.cursor_screen_column() - 1);
        if (text.insert_mode()) {
            for_each_cursor_line([&] { return text.delete_chars(text.character_bytes(text.cursor_column(), 1)); });
        } else {
            const int column = text.cursor_column();
            for_each_cursor_line([&] { return text.insert_string(" ", false); });
            text.cursor_column(column);
        }
        text.end_group();
    } else if (join && text.cursor_line() > 2) {
        // The line goes onto the end of the previous one, blanks and TABs as
        // they are; a refused join leaves the cursor where it was.
        const int line = text.cursor_line() - 1;
        text.cursor_line(line);
        const int end = text.current_length() + 1;
        text.cursor_column(end);
        if (text.join_next_line(false) == 0) {
            text.cursor_column(end);
        } else {
            text.cursor_line(line + 1);
            text.cursor_column(1);
        }
    }
}

void DaxEditorIO::search_cursor_text()
{
    DaxText &text = *m_text;
    const auto here = static_cast<unsigned char>(text.current_char(text.cursor_column()));
    // The test for zero comes first because strchr() also finds the string's terminating NUL. On a
    // bracket the command goes to bracket matching instead of a search.
    if (here && std::strchr("<>{}[]()", here)) {
        text.match_bracket();
        return;
    }
    // The word from the cursor on, of at most 49 bytes of whole characters,
    // judged in the line's encoding and searched for as UTF-8.
    const char *line = text.current_text();
    const int length = text.current_length();
    // Cursor columns count from 1 and offsets from 0. The cursor may stand behind the end of the
    // line, where there is no word to take.
    const int start = text.cursor_column() - 1;
    const bool utf8 = text.shows_utf8(text.cursor_line());
    if (start >= length || !dax_word_start_at(line, length, start, utf8))
        return;
    int end = start;
    while (end < length && dax_word_character_at(line, length, end, utf8)) {
        // The limit is tested before a character is taken: with 48 bytes collected, a character of
        // two bytes would make 50, so the word ends at 48 rather than in the middle of a
        // character.
        const int next = dax_next_character(line, length, end, utf8);
        if (next - start > 49)
            break;
        end = next;
    }
    const QByteArray word =
        utf8 ? QByteArray(line + start, end - start) : QString::fromLatin1(line + start, end - start).toUtf8();
    text.search(0, word.constData());
}

void DaxEditorIO::paste_block()
{
    DaxText &text = *m_text;
    std::unique_ptr<DaxClipText> from_clipboard;
    // The editor's own block buffer goes first, and the clipboard is read only when that buffer is
    // empty. The buffer keeps the kind of block that was copied, which plain clipboard text does
    // not tell.
    DaxClipText *clip = dax_block_buffer().get();
    if (!clip) {
        QString pasted = QApplication::clipboard()->text();
        if (pasted.isEmpty())
            return;
        pasted.replace("\r\n", "\n");
        from_clipboard = std::make_unique<DaxClipText>(pasted.toUtf8().constData());
        clip = from_clipboard.get();
    }
    // Each piece goes in as the line it lands in holds characters (see
    // DaxText::line_takes_utf8), the lines as they are once a marked stream
    // has given way; nothing goes in when a line cannot hold them.
    const bool replaces_block = !m_persistent_selection && text.block_kind() == DaxStreamBlock;
    // Both values describe the text before the stream is deleted and have to be read before that.
    const DaxBlockExtent block = text.block_extent();
    const int first = replaces_block ? block.start_line : text.cursor_line();
    QString unwritable;
    const std::unique_ptr<DaxClipText> encoded =
        text.clip_for_lines(*clip, replaces_block ? text.stream_start_takes_utf8() : text.line_takes_utf8(first),
                            replaces_block ? block.end_line + 1 : first + 1, unwritable);
    // This comes before the undo group and the deletion, so that a refused paste leaves the text
    // and the marking untouched.
    if (!encoded) {
        refuse_unwritable(unwritable, false); // the characters a Latin-1 line cannot hold
        return;
    }
    clip = encoded.get();
    text.begin_group(); // one undo step, with the marked stream's deletion and the helper line below the last
    // Nothing is pasted when the marked stream cannot be deleted; the group is closed before
    // leaving.
    if (replaces_block && text.delete_block() != 0) {
        text.end_group();
        return;
    }
    QtbConfigGroup *global = dax_settings().get_group("global");
    // The setting matters for a clip of whole lines only. Other clips go in at the cursor, as
    // whole lines do when the key or the group is missing.
    const bool below = clip->lines && global && global->read_bool("insert_lines_after_cursor_line", false);
    const int line = text.cursor_line();
    if (below && line < text.line_count()) {
        text.cursor_line(line + 1);
        text.paste(*clip);
        text.cursor_line(line);
    } else if (below) {
        text.insert_lines(1, "", false); // the last line: the pasted lines go below it
        text.cursor_line(line + 1);
        text.paste(*clip);
        text.cursor_line(line + 1);
        text.delete_lines(1);
        text.cursor_line(line);
    } else {
        text.paste(*clip);
    }
    text.end_group();
}

void DaxEditorIO::copy_to_clipboard()
{
    // Without a copied block the method ends here, and the block buffer and the clipboard keep
    // what they had.
    std::unique_ptr<DaxClipText> clip = m_text->copy_block(2);
    if (!clip)
        return;
    dax_block_buffer() = std::move(clip);
    DaxClipText &copied = *dax_block_buffer();
    if (copied.line_count() == 0)
        return;
    // The pieces are kept as a file holds them: other programs get the TABs
    // without their fill, each piece's characters as its line shows them,
    // and the lines ended by LF, as text on this system's clipboard is:
    // whole lines each with its own, the pieces of other blocks between them.
    QString joined;
    // The index tells decoded() which piece it is given and where a separator is due. Two whole
    // lines a and b give "a\nb\n", the same pieces of a column block "a\nb".
    int index = 0;
    for (const char *piece = copied.first_piece(); piece; piece = copied.next_piece(), ++index)
        joined += (index > 0 && !copied.lines ? "\n" : "") + copied.decoded(piece, index) + (copied.lines ? "\n" : "");
    dax_set_clipboard_block_text(joined);
}

// Works with persistent selection only; without it, the step that follows a move would clear the
// very block the cursor went to. In a block of whole lines the column stays as it is.
void DaxEditorIO::cursor_to_block(DaxText &text, bool begin)
{
    if (!m_persistent_selection || !text.has_block())
        return;
    const DaxBlockExtent block = text.block_extent();
    text.cursor_line(begin ? block.start_line : block.end_line);
    // A column block's edges are cells on screen, a stream's are columns in the line, so the two
    // need different calls.
    if (block.kind == DaxColumnBlock)
        text.cursor_to_screen_column(begin ? block.start_column : block.end_column);
    else if (block.kind == DaxStreamBlock)
        text.cursor_column(begin ? block.start_column : block.end_column);
}

// Switches between a length of 1 and the last other length: from 6 the cursor goes to 1, and the
// next call brings back 6.
void DaxEditorIO::toggle_extended_cursor()
{
    if (m_cursor_length != 1) {
        m_previous_length = m_cursor_length;
        set_cursor_length(1);
    } else {
        set_cursor_length(m_previous_length);
    }
}

void DaxEditorIO::toggle_mark_mode(DaxText &text)
{
    if (!m_mark_mode) {
        if (text.cursor_line() <= 1)
            return;
        m_mark_mode = true;
        m_selection_stream = false;
        m_anchor_column = text.cursor_column();
        m_anchor_line = text.cursor_line();
        stretch_block();
        return;
    }
    m_mark_mode = false;
    if (text.has_block()) {
        const DaxBlockExtent block = text.block_extent();
        text.cursor_line(block.start_line);
        text.cursor_to_screen_column(block.start_column); // a column block, as the mark mode makes
    }
}

const std::unordered_map<std::string_view, DaxEditorIO::Command> &DaxEditorIO::commands()
{
    using W = DaxEditorIO;
    using T = DaxText;
    // The commands that work on the marked block leave out DropsBlock, since the dispatcher would
    // otherwise clear the block before they ran.
    const unsigned edit = Edits | DropsBlock | ClearsMatch;
    const unsigned block_edit = Edits | ClearsMatch;
    // Built once, on the first call. The keys are views of string literals, which live as long as
    // the program; a name built at run time could not be used as a key this way.
    static const std::unordered_map<std::string_view, Command> table{
        {"undo", {0, [](W &, T &t) { t.undo(); }}},
        {"redo", {0, [](W &, T &t) { t.redo(); }}},
        // The cursor moves by characters on screen and keeps its screen column up and down.
        {"cursor-up", {Moves, [](W &, T &t) { move_keeping_screen_column(t, DaxUp); }}},
        {"cursor-down", {Moves, [](W &, T &t) { move_keeping_screen_column(t, DaxDown); }}},
        {"cursor-left", {Moves, [](W &, T &t) { t.cursor_to_screen_column(t.cursor_screen_column() - 1); }}},
        {"cursor-right", {Moves, [](W &, T &t) {
             t.cursor_to_character_start(); // never from inside a character
             t.cursor_column(t.cursor_column() + t.character_bytes(t.cursor_column(), 1));
         }}},
        {"cursor-beg-line", {Moves, [](W &, T &t) {
             // Switches between the indent and column 1. With an indent of 5, repeated calls from
             // column 9 go to 5, 1 and 5 again. A line without an indent goes straight to column
             // 1.
             const int indent = t.indent_column();
             t.cursor_column(t.cursor_column() == indent || indent < 1 ? 1 : indent);
         }}},
        {"cursor-end-line", {Moves, [](W &, T &t) { t.cursor_column(t.current_length() + 1); }}},
        {"cursor-beg-text", {Moves, [](W &, T &t) { t.cursor_line(1); }}},
        {"cursor-end-text", {Moves, [](W &, T &t) { t.cursor_line(t.line_count()); }}},
        {"cursor-bot-eot", {Moves, [](W &, T &t) { t.cursor_line(t.cursor_line() == 1 ? t.line_count() : 1); }}},
        {"cursor-beg-block", {Moves, [](W &w, T &t) { w.cursor_to_block(t, true); }}},
        {"cursor-end-block", {Moves, [](W &w, T &t) { w.cursor_to_block(t, false); }}},
        {"page-up", {Moves, [](W &w, T &t) { t.scroll(DaxUp, w.rows(), true); }}},
        {"page-down", {Moves, [](W &w, T &t) { t.scroll(DaxDown, w.rows(), true); }}},
        {"page-up-half", {Moves, [](W &w, T &t) {
             // The window moves by a quarter of its rows, at least by one: 40 rows give 10 lines.
             // The cursor stays on its line unless that has fallen below the window; it then goes
             // to the last visible row.
             t.window_top(std::max(1, t.window_top() - std::max(1, w.rows() / 4)), false);
             t.cursor_line(std::min(t.cursor_line(), t.window_top() + w.rows() - 1));
         }}},
        {"page-down-half", {Moves, [](W &w, T &t) {
             // The same step downwards. The top stops at the last line, and a cursor left above
             // the window is brought to its first row.
             t.window_top(std::min(t.line_count(), t.window_top() + std::max(1, w.rows() / 4)), false);
             t.cursor_line(std::max(t.cursor_line(), t.window_top()));
         }}},
        {"move-win-left", {Moves, [](W &w, T &t) { t.scroll(DaxLeft, std::max(1, w.columns() / 2), true); }}},
        {"move-win-right", {Moves, [](W &w, T &t) { t.scroll(DaxRight, std::max(1, w.columns() / 2), true); }}},
        {"tab", {Moves, [](W &, T &t) {
             // Goes to the next tab stop. With a width of 8 the stops are 1, 9, 17: from column 5
             // the result is 4 / 8 * 8 + 8 + 1 = 9, and from 9 it is 17.
             const int width = t.tab_width();
             t.cursor_to_screen_column((t.cursor_screen_column() - 1) / width * width + width + 1);
         }}},
        {"tab-back", {Moves, [](W &, T &t) {
             // Goes to the stop before the cursor. With a width of 8, column 10 gives 9 and column
             // 9 gives 1. The lower limit is needed for a width of 1, where column 1 would give 0.
             const int width = t.tab_width();
             t.cursor_to_screen_column(std::max(1, (t.cursor_screen_column() - 2) / width * width + 1));
         }}},
        {"cursor-extend", {0, [](W &w, T &) { w.set_cursor_length(w.cursor_length() + 1); }}},
        {"cursor-shrink", {0, [](W &w, T &) { w.set_cursor_length(w.cursor_length() - 1); }}},
        {"cursor-full-length", {0, [](W &w, T &t) {
             // A cursor that already spans all lines goes back to a length of 1.
             w.set_cursor_length(w.cursor_length() == t.line_count() ? 1 : t.line_count());
         }}},
        {"cursor-toggle-extended-mode", {0, [](W &w, T &) { w.toggle_extended_cursor(); }}},
        {"toggle-insert-mode", {0, [](W &, T &t) { t.set_insert_mode(!t.insert_mode()); }}},
        {"delete-left", {edit | NotOnReadOnly, [](W &w, T &) { w.delete_left(false); }}},
        {"delete-left-with-join", {edit | NotOnReadOnly, [](W &w, T &) { w.delete_left(true); }}},
        {"delete", {Edits | ClearsMatch, [](W &w, T &t) {
             // The flags leave out DropsBlock because a marked stream has to be still there to be
             // deleted. Any other kind of block is not deleted but loses its marking after the
             // character goes, unless the selection is persistent.
             if (!w.persistent_selection() && t.block_kind() == DaxStreamBlock)
                 t.delete_block();
             else
                 w.for_each_cursor_line([&] { return t.delete_chars(t.character_bytes(t.cursor_column(), 1)); });
             if (!w.persistent_selection())
                 t.clear_block();
         }}},
        {"delete-eol", {edit, [](W &, T &t) {
             // A line of length 10 with the cursor at column 4 loses 10 - 4 + 1 = 7 bytes. Behind
             // the end of the line there is nothing to delete, and the test keeps the count above
             // zero.
             if (t.current_length() >= t.cursor_column())
                 t.delete_chars(t.current_length() - t.cursor_column() + 1);
         }}},
        {"delete-line", {edit, [](W &, T &t) { t.delete_lines(1); }}},
        {"new-line", {edit, [](W &, T &t) {
             // The indent is read before the cursor leaves the line, so the cursor on the new
             // empty line below stands under the text it came from.
             const int indent = t.indent_column();
             t.insert_lines(1, "", false);
             t.cursor_line(t.cursor_line() + 1);
             t.cursor_column(indent);
         }}},
        {"new-line-with-split", {edit, [](W &, T &t) {
             const int indent = t.indent_column();
             if (t.cursor_line() <= 1)
                 t.insert_lines(1, "", false);
             else
                 t.split_line();
             t.cursor_line(t.cursor_line() + 1);
             t.cursor_column(indent);
         }}},
        {"new-line-no-ins", {Moves, [](W &, T &t) {
             // Moves without inserting. The indent of the line left behind is used, but an empty
             // line has none to offer, so the indent of the line reached is taken then.
             const bool empty = t.current_length() == 0;
             const int indent = t.indent_column();
             t.move_cursor(DaxDown, 1);
             t.cursor_column(empty ? t.indent_column() : indent);
         }}},
        {"line-split", {edit, [](W &, T &t) { t.split_line(); }}},
        {"line-join", {edit, [](W &, T &t) { t.join_next_line(true); }}},
        {"line-dup", {edit, [](W &, T &t) {
             const std::string copy(t.current_text(), size_t(t.current_length()));
             if (t.cursor_line() > 1 && t.insert_lines(1, copy.c_str(), false) == 0)
                 t.cursor_line(t.cursor_line() + 1);
         }}},
        {"search-cursor-text", {ClearsMatch, [](W &w, T &) { w.search_cursor_text(); }}},
        {"search-down", {0, [](W &, T &t) { t.search(DaxRepeat, nullptr); }}},
        {"search-up", {0, [](W &, T &t) { t.search(DaxRepeat | DaxBackward, nullptr); }}},
        {"bookmark-toggle", {0, [](W &, T &t) { t.toggle_bookmark(); }}},
        {"bookmark-next", {0, [](W &, T &t) { t.next_bookmark(); }}},
        {"bookmark-prev", {0, [](W &, T &t) { t.previous_bookmark(); }}},
        {"diffmark-next", {0, [](W &, T &t) { t.next_diff_mark(); }}},
        {"diffmark-prev", {0, [](W &, T &t) { t.previous_diff_mark(); }}},
        {"select-word", {ClearsMatch, [](W &, T &t) { t.mark_word(); }}},
        {"block-mark", {ClearsMatch, [](W &, T &t) { t.mark_edge(); }}},
        {"block-mark-line", {ClearsMatch, [](W &, T &t) { t.mark_line(); }}},
        {"block-mark-mode", {0, [](W &w, T &t) { w.toggle_mark_mode(t); }}},
        {"block-mark-down", {0, [](W &, T &t) { resize_block(t, 1); }}},
        {"block-mark-up", {0, [](W &, T &t) { resize_block(t, -1); }}},
        {"block-unmark", {0, [](W &, T &t) { t.clear_block(); }}},
        {"block-unmark-global", {ClearsMatch, [](W &, T &t) { t.clear_block(); }}},
        {"block-delete", {block_edit, [](W &, T &t) { t.delete_block(); }}},
        {"block-copy", {block_edit, [](W &, T &t) { t.copy_block_to_cursor(nullptr); }}},
        {"block-move", {block_edit, [](W &, T &t) { t.move_block(); }}},
        {"block-lower", {block_edit, [](W &, T &t) { t.convert_case(false); }}},
        {"block-upper", {block_edit, [](W &, T &t) { t.convert_case(true); }}},
        {"block-shift-left", {block_edit, [](W &, T &t) { t.shift_block(DaxLeft); }}},
        {"block-shift-right", {block_edit, [](W &, T &t) { t.shift_block(DaxRight); }}},
        {"block-sum", {block_edit, [](W &, T &t) { t.sum_block(false); }}},
        {"block-sum-de", {block_edit, [](W &, T &t) { t.sum_block(true); }}},
        {"curve-fitting-linear", {block_edit, [](W &, T &t) { t.fit_curve(DaxFitLinear); }}},
        {"curve-fitting-exponential", {block_edit, [](W &, T &t) { t.fit_curve(DaxFitExponential); }}},
        {"curve-fitting-reciprocal", {block_edit, [](W &, T &t) { t.fit_curve(DaxFitReciprocal); }}},
        {"curve-fitting-quadratic", {block_edit, [](W &, T &t) { t.fit_curve(DaxFitQuadratic); }}},
        {"block-calc", {0, [](W &, T &) {}}},
        {"remove-tabs", {block_edit, [](W &, T &t) { t.convert_tabs(true); }}},
        {"insert-tabs", {block_edit, [](W &, T &t) { t.convert_tabs(false); }}},
        {"copy-to-clipboard", {0, [](W &w, T &) { w.copy_to_clipboard(); }}},
        {"paste-from-clipboard", {block_edit, [](W &w, T &) { w.paste_block(); }}},
        {"save", {0, [](W &w, T &) { w.save_text(); }}},
        {"text-next", {0, [](W &w, T &) { emit w.goto_next_text(); }}},
        {"text-prev", {0, [](W &w, T &) { emit w.goto_prev_text(); }}},
    };
    return table;
}

// ---- slots

int DaxEditorIO::jump_to_line(int line)
{
    if (!m_text || line <= 0)
        return -1;
    m_text->cursor_line(line + 1);
    m_text->follow_cursor_vertically();
    refresh();
    return 0;
}

int DaxEditorIO::change_name(const char *name)
{
    if (!m_text || !name || !*name)
        return -1;
    m_text->set_filename(name);
    refresh();
    return 0;
}

void DaxEditorIO::insert_block_comment(bool line_comments)
{
    if (m_text) {
        m_text->insert_block_comment(line_comments);
        refresh();
    }
}

void DaxEditorIO::change_tabwidth(int width)
{
    if (m_text) {
        m_text->change_tab_width(width);
        refresh();
    }
}

void DaxEditorIO::remove_block_comment()
{
    if (m_text) {
        m_text->remove_block_comment();
        refresh();
    }
}

// Slots that pass a command string go through run_command() and so get its read-only test, its
// dropping of redo steps and the handling of marks and highlights. They do nothing while no text
// is set.
void DaxEditorIO::convert_selection_to_upper_case()
{
    execute_key_command("block-upper()");
}

void DaxEditorIO::convert_selection_to_lower_case()
{
    execute_key_command("block-lower()");
}

void DaxEditorIO::remove_tabs()
{
    execute_key_command("remove-tabs()");
}

void DaxEditorIO::insert_tabs()
{
    execute_key_command("insert-tabs()");
}

void DaxEditorIO::insert_text_using_cursor_length(const char *text)
{
    if (!m_text || !text)
        return;
    // The same text goes in on each line the extended cursor covers, and the cursor stays where it
    // was.
    for_each_cursor_line([&] { return m_text->insert_string(text, false); });
    refresh();
}

void DaxEditorIO::delete_text_using_cursor_length(int count)
{
    if (!m_text)
        return;
    // The number of bytes is worked out anew on each line, because the same characters may take
    // different lengths: two accented letters are 4 bytes in UTF-8 and 2 in Latin-1.
    for_each_cursor_line([&] { return m_text->delete_chars(m_text->character_bytes(m_text->cursor_column(), count)); });
    refresh();
}

void DaxEditorIO::sort_lines(bool ascending)
{
    if (m_text) {
        m_text->sort_lines(ascending);
        refresh();
    }
}

void DaxEditorIO::search_text(const char *text, bool backward, bool match_case, bool whole_word, bool in_selection,
                              bool regexp)
{
    if (m_text) {
        // The text's lines are searched for the characters each in its own encoding.
        m_text->search_text(text, backward, match_case, whole_word, in_selection, regexp);
        refresh();
    }
}

void DaxEditorIO::replace_text(const char *text, const char *replacement, bool match_case, bool whole_word,
                               bool in_selection, bool regexp)
{
    // A null replacement counts as empty, so the hits are then replaced with nothing.
    if (m_text) {
        // The search text is found in each line's encoding, and the
        // replacement goes into the hit's line in that line's encoding.
        m_text->replace_text(text, replacement ? replacement : "", match_case, whole_word, in_selection, regexp, true);
        refresh();
    }
}

void DaxEditorIO::set_file_type(const QString &name)
{
    if (m_text) {
        m_text->set_file_type(name.toLatin1().constData());
        refresh();
    }
}

void DaxEditorIO::set_file_mode(const QString &name)
{
    if (m_text) {
        // A text read with NUL bytes holds blanks in their place: leaving
        // BINARY, which is never saved, lets a save write those blanks.
        const int nuls = m_text->blanked_nuls();
        // The question is asked only if there are such bytes, the text is in BINARY now and the
        // new mode is a different one. Any answer other than 0, the first button, leaves the mode
        // as it was.
        if (nuls > 0 && m_text->file_mode() == DaxModeBinary && name.compare("BINARY", Qt::CaseInsensitive) != 0 &&
            dax_message_box(this, "Warning",
                            QString("The file holds %1 NUL byte(s). They are shown as blanks, and a save in mode %2 "
                                    "writes them as blanks (0x20): the file would change in %1 byte(s).\n"
                                    "Change the file mode?")
                                .arg(nuls)
                                .arg(name.toUpper()),
                            {"Yes", "No"}, 1) != 0)
            return;
        m_text->set_file_mode(name.toLatin1().constData());
        refresh();
    }
}

void DaxEditorIO::set_display_tabs(bool on)
{
    if (on == m_display_tabs)
        return;
    m_display_tabs = on;
    if (m_text) {
        // The text is attached again after the flag has changed, so that it works with the
        // window's new setting; the redraw follows that.
        m_text->attach_display(this);
        refresh();
    }
}

void DaxEditorIO::set_display_line_numbers(bool on)
{
    if (on == m_line_numbers)
        return;
    m_line_numbers = on;
    // The layout comes first, since the text should be attached to the window as it is with, or
    // without, the line numbers. The window is repainted even when it has no text.
    layout();
    if (m_text)
        m_text->attach_display(this);
    refresh();
    update();
}

void DaxEditorIO::set_display_crosshair(bool on)
{
    m_crosshair = on;
    m_hcross->setVisible(on);
    m_vcross->setVisible(on);
}

void DaxEditorIO::set_display_shaded_lines(bool on)
{
    if (on == m_shaded_lines)
        return;
    m_shaded_lines = on;
    if (m_text) {
        m_text->set_shaded_lines(on);
        refresh();
    }
}

void DaxEditorIO::insert_text(const char *text)
{
    if (!m_text || !text || read_only())
        return;
    QByteArray cleaned(text);
    // Line ends are unified before control characters are blanked; the other way round each CR LF
    // would leave a blank at the end of its line. "a\r\nb\rc" becomes "a\nb c".
    cleaned.replace("\r\n", "\n");
    for (char &c : cleaned) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
        // blanked, which would destroy characters outside ASCII.
        if (static_cast<unsigned char>(c) < 32 && c != '\n' && c != '\t')
            c = ' ';
    }
    DaxClipText clip(cleaned.constData());
    m_text->paste(clip);
    refresh();
}

void DaxEditorIO::insert_characters(const QString &text)
{
    if (!m_text || read_only())
        return;
    // The encoding of the cursor's line decides for the whole text. If that line cannot hold some
    // character, the user is told and nothing at all is inserted.
    const bool utf8 = m_text->line_takes_utf8(m_text->cursor_line());
    if (!refuse_unwritable(text, utf8))
        insert_text(dax_encode_for(text, utf8).constData());
}

void DaxEditorIO::append_line(const char *text)
{
    if (!m_text)
        return;
    // The new line goes below the present last one, and the cursor and window then follow it, so a
    // growing output stays in view.
    m_text->cursor_line(m_text->line_count());
    // Without a syntax a new line has no colour runs to clear, and clearing
    // them walks the whole text: that made long command output quadratic.
    m_text->insert_lines(1, text, m_text->syntax() == nullptr);
    m_text->cursor_line(m_text->line_count());
    m_text->follow_cursor_vertically();
    // A command's output brings thousands of lines in one event-loop turn:
    // the rows are drawn once, after the last of them.
    if (m_refresh_queued)
        return;
    // Set until the queued redraw runs, so that a thousand appended lines queue one redraw. The
    // flag is reset before refresh(), and lines appended from then on queue a new one. With the
    // window as context object, the call is dropped if the window is destroyed first.
    m_refresh_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refresh_queued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void DaxEditorIO::clear()
{
    if (m_text) {
        m_text->clear();
        refresh();
    }
}

void DaxEditorIO::copy()
{
    execute_key_command("copy-to-clipboard()");
}

void DaxEditorIO::cut()
{
    // The order is needed: the copy leaves the block marked, and the deletion then removes it. On
    // a read-only window the copy is still made and the deletion is skipped.
    execute_key_command("copy-to-clipboard() block-delete()");
}

void DaxEditorIO::paste()
{
    execute_key_command("paste-from-clipboard()");
}
