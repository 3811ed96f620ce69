#pragma once
// DaxText: the document of one editor window. A doubly linked list of lines
// headed by a start sentinel, the cursor and window origin, one marked block,
// line marks, the undo log and the drawing of the visible part into the
// character cells of a DaxEditorView.
//
// Line n: line 1 is the start sentinel, the file's first line is line 2 and
// shows as number 1. Columns are 1-based byte positions; a TAB is stored as
// the TAB byte followed by fill spaces up to the next tab stop on screen
// (counted in characters on a line shown as UTF-8, else in bytes), and an
// edit before a TAB lays its fill anew. Text is
// 8-bit; lines the user did not edit are written back byte for byte. A line
// that is valid UTF-8 shows one character per screen column, unless an edit
// gave a Latin-1 line those bytes: it is held as Latin-1 then.

#include "editor/text/dax_clip_text.h"
#include "editor/text/dax_line_pool.h"
#include "editor/text/dax_marks.h"
#include "editor/text/dax_undo_log.h"
#include "settings/file_stamp.h"
#include "settings/save_file.h"

#include <QFileInfo>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DaxEditorView;
class DaxSyntax;
class QFont;
class QPainter;
class QPrinter;
class QRegExp;

// One line: the node header followed by its text (capacity bytes and a NUL)
// in the same allocation.
struct DaxTextLine
{
    DaxTextLine *prev;
    DaxTextLine *next;
    uint32_t *attributes; // runs of the highlighter, 0-ended; null when none
    DaxLineMark *marks;   // newest first, owned
    int capacity;
    int length;
    int attribute_capacity;
    // The line is Latin-1 though its bytes read as UTF-8: an edit gave a
    // Latin-1 line such bytes (Ã and ª typed, "ãª" upper-cased to "Ãª"),
    // and the line keeps the encoding it had.
    bool held_latin1;

    char *text() { return reinterpret_cast<char *>(this + 1); }
    const char *text() const { return reinterpret_cast<const char *>(this + 1); }
};

enum DaxDirection { DaxLeft, DaxRight, DaxUp, DaxDown };

enum DaxCurveFit {
    DaxFitLinear,      // a + b * x
    DaxFitExponential, // a * e ^ (b * x)
    DaxFitReciprocal,  // a + b * 1/x
    DaxFitQuadratic,   // c2 * x^2 + c1 * x + c0
};

enum DaxBlockKind { DaxNoBlock = 1, DaxLineBlock = 2, DaxColumnBlock = 3, DaxStreamBlock = 4 };

enum DaxFileMode { DaxModeUnknown = 0, DaxModeUnix = 1, DaxModeDos = 2, DaxModeBinary = 3 };

// Search flags (bits).
enum DaxSearchFlag {
    DaxIgnoreCase = 1,
    DaxInBlock = 2,
    DaxBackward = 4,
    DaxRepeat = 8, // the stored flags, backwards only when given now
    DaxWholeWord = 16,
    DaxAtCursor = 32, // the cursor column itself, not one further
    DaxRegExp = 64,
};

// The last search of the program, shared by every text.
struct DaxSearchState
{
    std::string text;
    bool has_text = false;
    int flags = 0;
};

struct DaxBlockExtent
{
    int kind;
    int start_column, start_line, end_column, end_line;
};

class DaxText
{
public:
    static constexpr int MemoryExhausted = 11;
    static constexpr int FileNotFound = 12;
    static constexpr int NoBlock = 14;
    static constexpr int Loading = 16;
    static constexpr int Saving = 17;
    static constexpr int NoFileName = 18;
    static constexpr int LineMissing = 19;
    static constexpr int WriteFailed = 20;
    static constexpr int OlderCopy = 21; // text: the copies of older contents that unfinished saves left
    static constexpr int SearchStarts = 23;
    static constexpr int SearchHit = 24;
    static constexpr int SearchMiss = 25;
    static constexpr int ReadFailed = 26;
    static constexpr int Unwritable = 27; // text: the characters (UTF-8) the line's encoding cannot hold
    static constexpr int NoBackup = 28;   // text: the backup's name and why it could not be made
    static constexpr int Unjoinable = 29; // text: the characters (UTF-8) of a joined part the line cannot hold
    static constexpr int Uninsertable = 30; // text: the characters (UTF-8) of a block copied or moved that a line cannot hold
    static constexpr int NoPipeWriter = 31; // text: the named pipe read that no program wrote
    static constexpr int StreamTooLong = 32; // text: the pipe or device that gave more than kStreamLimit bytes
    static constexpr int StreamUnended = 33; // text: the pipe or device that gave no end in time (given_up_stream())

    // The most bytes a named pipe or a device may give: a program that writes
    // without end is given up on there.
    static constexpr size_t kStreamLimit = size_t(256) << 20;

    DaxText();
    ~DaxText();
    DaxText(const DaxText &) = delete;
    DaxText &operator=(const DaxText &) = delete;

    // Names shown in the sentinel rows (the display name wins).
    // set_filename also takes the file's facts (-1 for a null or empty
    // name); a file under that name counts as one the text did not read.
    int set_filename(const char *name);
    const char *file_name() const { return m_file_name.empty() ? nullptr : m_file_name.c_str(); }
    void set_display_name(const char *name);
    // 1-100, the widths the tab-width change takes; others are ignored.
    void set_tab_width(int width);
    int tab_width() const { return m_tab_width; }
    // Insert mode is shared by all texts.
    void set_insert_mode(bool insert);
    bool insert_mode() const { return *s_insert_mode != 0; }
    // The definition of that name (none for "Plain text"); re-highlights all lines.
    void set_file_type(const char *name);
    void set_syntax(const DaxSyntax *syntax);
    const DaxSyntax *syntax() const { return m_syntax; }
    void set_read_only(bool on) { m_read_only = on; }
    bool read_only() const { return m_read_only; }
    bool modified() const { return m_modified; }
    // For a text that a program built, not the user: nothing to save.
    void clear_modified() { m_modified = false; }
    void set_shaded_lines(bool on);
    void set_display_enabled(bool on) { m_display_enabled = on; }
    // The last search hit, drawn highlighted (line 0: none).
    void set_match(int line, int column, int length);

    // Files. Every byte of a file is kept; a TAB gains its fill on reading
    // and loses it on writing; a last line without a line end stays without.
    // A file with a NUL or a CR that no LF follows is BINARY and is never saved.
    // A named pipe or a device is read whole before the text changes: one
    // that gives no byte for a while (NoPipeWriter), more than kStreamLimit
    // (StreamTooLong), or no end within its time or before the stream answer
    // gives it up (StreamUnended) is given up, and the text is as it was:
    // kStreamGivenUp. Else 0, or -1 when the file could not be read whole.
    static constexpr int kStreamGivenUp = -2;
    int read_file(const char *name);
    // Called again and again while a pipe or a device is read, so that the
    // program answers its user meanwhile; false gives the read up. Without
    // one the read holds the thread, for its bounded time.
    void set_stream_answer(std::function<bool()> answer) { m_stream_answer = std::move(answer); }
    // How the last read of a pipe or a device went (what a given-up one gave).
    const StreamRead &given_up_stream() const { return m_given_up_stream; }
    // A piece of a line that starts at first_column as the file holds it
    // (each TAB without its fill) and, the other way, file bytes as the text
    // keeps them (each TAB with its fill): what writing and reading do, also
    // for text that crosses the clipboard. A piece of a Latin-1 line
    // (latin1_line) counts a column a byte, whatever its bytes read as.
    std::string file_text(const char *stored, int length, int first_column, bool latin1_line = false) const;
    std::string stored_text(const char *bytes, int length, int first_column, bool latin1_line = false) const;
    // Writes the text's bytes through save_file with what `check` adds (a
    // backup, the file expected): 0, -1, or kSaveChangedOnDisk.
    int write_file(const char *path, const SaveCheck &check = SaveCheck());
    // Writes the file (after one backup per text when enabled); clears
    // modified and the undo log only when the write succeeded. The text's
    // first save of an existing file backs it up, replacing an older backup
    // (dax_make_backup); a backup that cannot be made is said once per text,
    // and the next save tries again. A file that another took the name of
    // since it was read (or accepted) is not written: kSaveChangedOnDisk.
    int save();
    int reload();
    int clear();
    bool file_changed_on_disk();
    bool write_protection_changed();
    // Whether the file's size, time or identity differs from what it was
    // when the text was read or last saved (a change the focus check has
    // seen counts too); a file the text neither read nor saved differs.
    bool file_changed_since_read();
    // Whether the text was read from its file or saved to it.
    bool file_read() const { return m_read_file_stamp.exists(); }
    // The file as the text was read from it or last saved to it.
    const FileStamp &read_file_stamp() const { return m_read_file_stamp; }
    // Takes the file on disk, as file_changed_since_read() last saw it, as
    // the one the next save may write over (the user said to overwrite it);
    // a link put in the place of the file since the read is replaced by the
    // save, never followed (FileStamp::accepting).
    void accept_file_on_disk() { m_read_file_stamp = m_read_file_stamp.accepting(m_seen_file_stamp); }
    // What the link that file_changed_since_read() last saw in the place of
    // the file says, where the file was no link when read; else empty.
    QByteArray link_put_since_read() const { return m_read_file_stamp.link_put_since(m_seen_file_stamp); }
    // Whether a save after accept_file_on_disk() writes through the link
    // under the name: a link of the user's found under a name the text took.
    bool save_writes_through_link() const { return m_read_file_stamp.writes_through_link(m_seen_file_stamp); }
    // The system's reason of the last failed write ("No space left on device").
    const QString &write_error() const { return m_write_error; }
    int file_mode() const { return m_file_mode; }
    // The NUL bytes the file held when read: the text holds each as a blank,
    // and a save in another mode than BINARY writes it as one.
    int blanked_nuls() const { return m_blanked_nuls; }
    const char *file_mode_name() const;
    void set_file_mode(const char *name);
    // The settings' backup mode: "ext" keeps a copy of the file before the
    // first save under its name followed by "." and place ("bak" when empty);
    // "subdir" keeps it under its name in the folder place ("backup" when
    // empty) below the file's folder (or at that absolute path), made when
    // missing; others none.
    void set_backup_mode(const char *mode, const char *place);
    bool backup_enabled() const { return m_backup_enabled; }

    // Search (flags: DaxSearchFlag bits). A null text repeats the stored one.
    bool search(int flags, const char *text);
    // The editor window's requests: a hit moves the cursor and the window follows.
    bool search_text(const char *text, bool backward, bool match_case, bool whole_word, bool in_selection,
                     bool regexp);
    // Replaces the hit at or after the cursor; the cursor goes behind the
    // replacement, where the next replace starts. A UTF-8 replacement
    // (utf8_replacement) goes in in the encoding of the hit's line; one that
    // line cannot hold is refused with the message Unwritable, and the
    // cursor goes behind the hit, so that the next replace goes on there.
    bool replace_text(const char *text, const char *replacement, bool match_case, bool whole_word, bool in_selection,
                      bool regexp, bool utf8_replacement = false);
    static DaxSearchState &search_state();
    int match_line() const { return m_match_line; }
    int match_column() const { return m_match_column; }
    int match_length() const { return m_match_length; }

    // Text operations: 0 done or nothing to do, -1 failure.
    int split_line();
    // The next line's text goes onto the end of the cursor line in the
    // cursor line's encoding when that line holds characters above ASCII,
    // else in its own; refused, with the message Unjoinable, when that
    // encoding cannot hold its characters.
    int join_next_line(bool trim);
    // Modes: 0 the block or the whole text, 2 the block, 4 the cursor line,
    // 5 count lines from first; + 16 pads column pieces to the block width.
    std::unique_ptr<DaxClipText> copy_block(int mode, int first = 0, int count = 0);
    // The block's piece of each of its lines, as copy_block takes them (not
    // NUL-terminated); nothing without a block.
    void for_each_block_piece(const std::function<void(const char *text, int length)> &visit);
    // A block copied or moved goes into each line in that line's encoding
    // (see clip_for_lines); refused whole, with the message Uninsertable,
    // when a line cannot hold the characters of its piece.
    int copy_block_to_cursor(DaxText *source);
    int move_block();
    // A stream's deletion joins its last line's rest to its first line
    // (see join_next_line): refused with nothing deleted when it cannot.
    int delete_block();
    // Pieces go in as their bytes are (see clip_for_lines).
    int paste(DaxClipText &clip);
    // The clip with each piece in the encoding of the line it goes into
    // (see line_takes_utf8) when pasted with its first piece on a line that
    // takes first_utf8 and the others from line next on: a stream's pieces
    // take the first line's encoding (they split it), a column piece its own
    // line's (a line still to come the text's), and whole lines the text's.
    // Null when a line cannot hold a character of its piece: unwritable then
    // holds those characters, each once.
    std::unique_ptr<DaxClipText> clip_for_lines(DaxClipText &clip, bool first_utf8, int next, QString &unwritable);
    int sort_lines(bool ascending);
    int insert_block_comment(bool line_comments);
    int remove_block_comment();
    int convert_case(bool upper);
    int convert_tabs_in_block(bool to_tabs);
    int convert_tabs(bool to_spaces);
    // The marked block as data (each result goes in at the cursor in insert
    // mode; without a block, or with too few numbers, nothing happens).
    // The sum of the numbers on its lines: with decimal_comma "1.234,5" reads
    // as 1234.5.
    int sum_block(bool decimal_comma);
    // The least-squares fit of the number pairs (x first) on its lines; none
    // when their x are all equal (linear and 1/x) or a y is 0 or below
    // (exponential).
    int fit_curve(DaxCurveFit fit);
    // A line block one column left or right, as one undo group; left is
    // refused when a line of the block has text in column 1.
    int shift_block(DaxDirection direction);
    void follow_cursor_vertically();
    void follow_cursor_horizontally();
    // Before a window scroll that leaves the cursor (once until restored).
    void save_window_origin();
    bool restore_window_origin();

    // Lines.
    DaxTextLine *line_at(int n); // commits the edit buffer; null past the end
    char char_at(int column, int line);
    char current_char(int column) const;
    const char *current_text() const;
    int current_length() const;
    int line_count() const { return m_line_count; }
    int indent_column() const;
    // Stores the line being edited; false when no memory is left for it (the
    // user is told): it stays in the edit buffer and the cursor on it.
    bool commit_line();
    void load_line();
    // Links a new line of exactly that text after the given one, without undo
    // or redraw: how a file's lines are read in. Null when memory runs out.
    // A line that is not valid UTF-8 makes the text a Latin-1 text.
    DaxTextLine *link_new_line(DaxTextLine *after, const char *text, int length);
    // Puts lines after the cursor line as a file's lines are read in (TABs
    // with their fill), without undo; the cursor stays. -1 when memory runs out.
    int insert_read_lines(const std::vector<std::string> &lines);
    DaxTextLine *first_line() { return m_first_line; }
    // The text's encoding: UTF-8 unless a line linked in (as a file's lines
    // are read) is not valid UTF-8; a text of ASCII is UTF-8. It stays when
    // the last character above ASCII goes, so a text keeps the encoding it
    // was opened with; lines of ASCII and text from outside take it.
    bool is_utf8() const { return m_utf8; }
    // The encoding in which text goes into line n: a line with characters
    // above ASCII keeps its own (UTF-8 when valid, else Latin-1), a line of
    // ASCII takes the text's (is_utf8).
    bool line_takes_utf8(int line);
    // Whether line n shows as UTF-8 (see DaxTextLine::held_latin1).
    bool shows_utf8(int line) const;
    // The same for the line that deleting the marked stream leaves at its
    // start: its first line's bytes before it joined by its last line's
    // behind it (see join_next_line).
    bool stream_start_takes_utf8();

    // Cursor and window (1-based).
    int cursor_column() const { return m_cursor_column; }
    int cursor_line() const { return m_cursor_line; }
    int window_left() const { return m_window_left; }
    int window_top() const { return m_window_top; }
    void cursor_column(int column);
    void cursor_line(int line);
    // A value below 1 only returns the current one.
    int window_left(int column, bool with_cursor);
    int window_top(int line, bool with_cursor);
    // Columns on screen: a valid UTF-8 line has one per character (see
    // dax_utf8.h); the window's left column is one of them.
    int cursor_screen_column() const;
    // The screen column of a byte column of line n, and the byte column
    // where the character of a screen column of line n starts.
    int screen_column_at(int line, int column) const;
    int byte_column_at(int line, int screen_column) const;
    void cursor_to_screen_column(int column);
    // From inside a character (a move by whole screens counts bytes) to its
    // start: where text goes in, never into the middle of a character.
    void cursor_to_character_start() { cursor_to_screen_column(cursor_screen_column()); }
    // The bytes of count characters from byte column `column` of the cursor
    // line on: whole characters on a valid UTF-8 line, else count bytes
    // (past the line's end one byte a character on either).
    int character_bytes(int column, int count) const;
    void move_cursor(DaxDirection direction, int count);
    void scroll(DaxDirection direction, int count, bool with_cursor);
    // 10 column in window, 11 columns to the right edge, 12 rows to the bottom, 13 row in window.
    int window_position(int which) const;
    void attach_display(DaxEditorView *view);
    void update_cursor();

    // Edit primitives: each records its undo group, sets modified and redraws;
    // all refuse line 1 (but insert_lines, which inserts below it) and a
    // read-only text. 0 done or nothing to do, -1 out of memory.
    int delete_chars(int count);
    // Overwriting takes the place of as many characters as the text holds
    // (whole characters on a valid UTF-8 line, else bytes).
    int insert_string(const char *text, bool mark_after);
    int delete_lines(int count);
    int insert_lines(int count, const char *text, bool skip_highlight);
    int reorder_lines(int first, int count, const int32_t *keys);
    // Re-lays every TAB's fill for the new width (1-100) as one undo group.
    int change_tab_width(int width);

    // Blocks. A column block is a rectangle on screen: its columns are screen
    // columns (characters on a valid UTF-8 line), turned into each line's
    // bytes where it is used. A stream block's columns are byte columns of
    // its first and last line; its third value is the end column.
    int block_kind() const;
    DaxBlockExtent block_extent() const;
    void set_block(int start_column, int start_line, int width_or_end, int line_count);
    void set_block_kind(int kind);
    bool has_block() const { return block_kind() != DaxNoBlock; }
    void clear_block();
    void mark_line();
    void mark_edge();
    void mark_word();

    // Marks.
    void toggle_bookmark();
    void set_bookmark(int line);
    void set_diff_mark(int line);
    void set_diff_color(int count, int value);
    void next_bookmark() { jump_to_mark(m_bookmarks, true); }
    void previous_bookmark() { jump_to_mark(m_bookmarks, false); }
    void next_diff_mark() { jump_to_mark(m_diff_marks, true); }
    void previous_diff_mark() { jump_to_mark(m_diff_marks, false); }
    int bookmark_count() const { return int(m_bookmarks.size()); }
    int diff_mark_count() const { return int(m_diff_marks.size()); }
    // The line numbers of the first n marks (0 for missing entries).
    void bookmark_lines(int *lines, int n) const { mark_lines(m_bookmarks, lines, n); }
    void diff_mark_lines(int *lines, int n) const { mark_lines(m_diff_marks, lines, n); }
    // -1 when the list is empty.
    int first_bookmark() const { return m_bookmarks.empty() ? -1 : m_bookmarks.front()->line(); }
    int last_bookmark() const { return m_bookmarks.empty() ? -1 : m_bookmarks.back()->line(); }
    int first_diff_mark() const { return m_diff_marks.empty() ? -1 : m_diff_marks.front()->line(); }
    int last_diff_mark() const { return m_diff_marks.empty() ? -1 : m_diff_marks.back()->line(); }

    void render();
    // Prints the text on the printer with the settings of the group
    // "printer": fonts for normal text, keywords and comments. The code
    // lives with the editor window (it needs Qt Gui); this folder stays on Qt Core.
    void print(QPainter &painter, QPrinter &printer, const QFont &normal, const QFont &keyword, const QFont &comment);
    // Re-highlights from line first through line last (-1: no limit) and on while
    // a line's runs still change.
    void highlight_from(int first, int last);
    void match_bracket();

    void begin_group();
    void end_group();
    int undo();
    int redo();
    void drop_redo() { m_undo.drop_redo(); }
    DaxUndoLog &undo_log() { return m_undo; }

private:
    friend class DaxListedMark;

    DaxTextLine *allocate_line(const char *text, int length, int capacity);
    void free_line(DaxTextLine *line);
    void release_node(DaxTextLine *line) { m_pool.release(line, sizeof(DaxTextLine) + size_t(line->capacity) + 1); }
    void drop_runs(DaxTextLine *line);
    DaxTextLine *node_at(int n) const; // no commit
    void store_runs(DaxTextLine *line, const uint32_t *runs, int count);
    // Whether a block comment opened on a line above is still open where the
    // line starts (the runs of the line above tell, as it is being edited).
    bool starts_in_block_comment(const DaxTextLine *line) const;
    bool grow_buffer(int column);
    // Puts length bytes of text at the cursor column in place of `replaced`
    // bytes there, as one undo group; replaced -1 inserts them (and a
    // one-line block follows the insert). The edit buffer holds the cursor line.
    int put_text(const char *text, int length, int replaced, bool mark_after);
    // The count bytes from the cursor column on (as far as the line goes)
    // become the replacement, whatever either's length in characters.
    int replace_bytes(int count, const std::string &replacement);
    // The copy of removed text its undo record keeps, made before the text
    // changes; false (the user told) when no memory is left for it and the
    // change is to be refused. A replay goes on without it.
    bool copy_for_undo(const char *text, int length, DaxUndoText &copy);
    // Whether the line shows as UTF-8, as the edit buffer holds it when it is the cursor line.
    bool shows_utf8(const DaxTextLine *line) const;
    // The encoding text goes into that line in (line_takes_utf8).
    bool takes_utf8(const DaxTextLine *line) const;
    // The encoding of the cursor line's characters above ASCII, before an
    // edit: 1 UTF-8, 0 Latin-1, -1 none (it is ASCII).
    int own_encoding() const;
    // After an edit of the cursor line whose characters above ASCII were in
    // that encoding (own_encoding before it): a Latin-1 line stays Latin-1
    // whatever its new bytes read as; the change is recorded for undo.
    void keep_encoding(int before);
    // Holds the cursor line as Latin-1 (or not), recorded for undo.
    void hold_latin1(bool held);
    struct TabFills
    {
        std::vector<int> before, behind; // the fills of the TABs before and behind an edit, in order
        bool utf8 = false;               // the line was valid UTF-8
    };
    TabFills tab_fills_around(int edit_start, int edit_end) const;
    void relay_tab_fill(int edit_end, const TabFills &old_fills);
    void block_follows_edit(int column, int bytes);
    void redraw() { m_display_done = false; }
    void message(int code, const char *text) const;
    void reset_lines();
    void refresh_file_facts();
    // Copies the file to its backup before the first save: the backup's name,
    // or an empty one when no backup was made now. A file that does not exist
    // yet has no backup in this text's life.
    QString make_backup(const SaveTarget &target);
    int link_read_line(DaxTextLine *&last, const char *bytes, int length, int &tabs_nuls);
    // Each line is searched for the needle in its own encoding: the UTF-8
    // one, or the Latin-1 one (none when Latin-1 cannot hold it).
    bool search_plain(const std::string &utf8_needle, const std::string *latin1_needle, int flags);
    bool search_regexp(const std::string &pattern, QRegExp regexp, int flags);
    bool search_range(int line, int length, int &first, int &last) const;
    void search_start(int flags, int &line, int &cursor, bool &move_on) const;
    static bool scan_start(int cursor, bool backward, bool move_on, int first, int last, int &from);
    void found(int line, int column, int length, const std::string &needle);
    int block_range(int line, int length, int &first, int &last) const;
    // Where a stream block's edge at byte column `column` of a line falls:
    // a place inside a TAB's fill is the TAB's, one inside a character of a
    // valid UTF-8 line that character's start, any other the column itself.
    int stream_edge(int line, int column) const;
    // The byte columns of line n that screen columns first to last mark
    // (dax_cells_to_bytes).
    void cells_to_bytes_at(int line, int first, int last, int &from, int &end) const;
    // Cursor and window origin, kept around an operation that walks the text.
    struct DaxViewPlace
    {
        int column, line, left, top;
    };
    DaxViewPlace view_place() const { return {m_cursor_column, m_cursor_line, m_window_left, m_window_top}; }
    void restore_view(const DaxViewPlace &place);
    bool file_exists_now();
    std::string landed(const char *piece, int screen_column) const;
    enum BlockUndo { UndoneByPrimitives, UndoneByMovingBack, UndoneByDeleting };
    void begin_block_change(BlockUndo undone_by);
    void end_block_change(const DaxBlockExtent &after_block, int after_column, int after_line);
    int delete_column_rows(int screen_column, int first, int width, int count);
    // Of the line that deleting the marked stream leaves at its start (TAB
    // fills as they were): utf8 whether it takes UTF-8 (see
    // line_takes_utf8), its length, unwritable the characters of its last
    // line's part that the first line's encoding cannot hold. Reads the
    // lines where they are; false, with neither utf8 nor length set, when
    // there is no memory to convert that part.
    bool line_after_stream(bool &utf8, int &length, QString &unwritable);
    int insert_result(const std::string &result);
    int extend_to(int line);
    bool change_range(int line, int from, int count, const std::string &replacement);
    bool refused() const { return m_read_only || m_cursor_line <= 1; }
    void begin_change();
    void record_position();
    void record_block();
    void replay(const DaxUndoRecord &record);
    void shift_marks(int after_line, int delta);
    void unregister(DaxListedMark *mark);
    void add_mark(DaxTextLine *line, DaxLineMark *mark);
    DaxLineMark *find_mark(DaxTextLine *line, int kind) const;
    void jump_to_mark(const std::vector<DaxNumberedMark *> &list, bool forward);
    static void mark_lines(const std::vector<DaxNumberedMark *> &list, int *lines, int n);
    void render_row(int row, DaxTextLine *line, int line_number);
    void put_sentinel_row(int row, const char *pattern, const char *plain, int shade);
    void refind_lines();
    // Of the character at byte column `column` that takes cells screen columns from screen_column on.
    int cell_colour(int line, int column, int screen_column, int cells, uint32_t run_class) const;
    bool in_block(int line, int column, int screen_column, int cells) const;

    DaxLinePool m_pool; // the lines' and their runs' memory
    DaxTextLine *m_first_line;
    DaxTextLine *m_current_line;
    DaxTextLine *m_top_line;
    static unsigned char *s_insert_mode;
    std::vector<DaxNumberedMark *> m_bookmarks; // by line number
    std::vector<DaxNumberedMark *> m_diff_marks;
    std::vector<DaxNumberedMark *> m_shift_list; // bookmarks and diff marks by line number
    bool m_modified = false;
    bool m_buffer_active = false;
    bool m_line_block = false;
    bool m_stream_block = false;
    bool m_display_done = false;
    bool m_display_enabled = true;
    bool m_shaded_lines = false;
    bool m_read_only = false;
    bool m_replaying = false;
    bool m_laying_fill = false;   // fills are laid by the caller (tab width change, fill relay)
    bool m_final_line_end = true; // false when the file's last line had no line end
    bool m_utf8 = true;           // the text's encoding (is_utf8)
    DaxEditorView *m_display = nullptr;
    int m_cursor_column = 1, m_cursor_line = 1;
    int m_window_left = 1, m_window_top = 1;
    int m_line_count = 1;
    int m_block_column = 0, m_block_line = 0, m_block_width = 0, m_block_lines = 0;
    int m_tab_width = 8;
    std::string m_file_name;
    std::string m_display_name;
    std::vector<char> m_edit_buffer; // capacity + 1 bytes
    int m_buffer_length = 0;
    int m_match_line = 0, m_match_column = 0, m_match_length = 0;
    DaxUndoLog m_undo;
    std::vector<uint32_t> m_buffer_attributes; // 1001 words
    std::vector<uint32_t> m_scratch;           // 1001 words
    const DaxSyntax *m_syntax = nullptr;
    int m_file_mode = DaxModeUnknown;
    int m_blanked_nuls = 0;
    bool m_backup_enabled = false;
    bool m_backup_done = false;
    bool m_backup_failure_said = false;
    bool m_backup_in_folder = false;
    std::string m_backup_place = "bak"; // the extension or the folder's name
    QFileInfo m_file_facts;
    FileStamp m_file_stamp;      // as the focus check last saw it
    FileStamp m_read_file_stamp; // as the text was read or last saved
    FileStamp m_seen_file_stamp; // as file_changed_since_read() last saw it
    QString m_write_error;
    std::function<bool()> m_stream_answer;
    StreamRead m_given_up_stream;
    int m_shown_stream_start = 0, m_shown_stream_end = 0; // a stream block's ends as drawn
    bool m_origin_saved = false;
    int m_saved_left = 1, m_saved_top = 1;
};
