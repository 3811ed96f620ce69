#pragma once
// The undo log of a DaxText: a list of records, each describing how to reverse
// one step of a change. Undo replays the newest group backwards through the
// text's edit primitives; the primitives record the reverse of the replay,
// which is what redo replays.
//
// The list is the undo part up to the undo cursor (all of it while the
// cursor is null) followed by the redo groups, the next to redo at the tail.
// An undo wraps the records its replay appends into one group at the tail;
// a redo moves the group its replay appends to the end of the undo part, so
// undo and redo alternate over any sequence.

#include <cstdint>
#include <functional>
#include <memory>

enum DaxUndoKind {
    DaxUndoHead = 0,
    DaxUndoGroupBegin = 1,
    DaxUndoGroupEnd = 2,
    DaxUndoPosition = 3,        // a cursor column, b cursor line, c window left, d window top
    DaxUndoInserted = 4,        // a count of characters inserted at the cursor
    DaxUndoRemoved = 5,         // text: the characters removed at the cursor
    DaxUndoLinesInserted = 6,   // a count of lines inserted at the cursor line
    DaxUndoLineRemoved = 7,     // text: the line removed below the cursor line
    DaxUndoBlock = 9,           // a start column, b start line, c width or end column, d line count, e kind
    DaxUndoBlockMoved = 10,     // the block was moved to the cursor
    DaxUndoBlockInserted = 11,  // the block was inserted
    DaxUndoLinesReordered = 12, // a first line, b count, keys
    DaxUndoUnmodified = 13,     // the text was unmodified
    DaxUndoTabWidth = 14,       // a old tab width
    DaxUndoLineEncoding = 15,   // a line, b whether it was held as Latin-1
};

// The text a record of removed characters or a removed line keeps.
using DaxUndoText = std::unique_ptr<char[]>;

struct DaxUndoRecord
{
    int kind = DaxUndoHead;
    DaxUndoRecord *next = nullptr; // newer
    DaxUndoRecord *prev = nullptr; // older
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    char *text = nullptr;    // kinds 5 and 7, owned
    int32_t *keys = nullptr; // kind 12, owned
    ~DaxUndoRecord();
};

class DaxUndoLog
{
public:
    using Replay = std::function<void(const DaxUndoRecord &)>;

    DaxUndoLog();
    ~DaxUndoLog();
    DaxUndoLog(const DaxUndoLog &) = delete;
    DaxUndoLog &operator=(const DaxUndoLog &) = delete;

    // Appending; every append does nothing while suspended or disabled.
    void begin_group();
    void end_group();
    void add_position(int column, int line, int left, int top);
    void add_inserted(int count);
    // The copy of text that add_removed or add_line_removed takes over,
    // made before the change so that a change whose record finds no memory
    // can be refused while nothing has changed: false then. While nothing
    // is recorded no copy is needed and copy stays null.
    bool copy_for_record(const char *text, int length, DaxUndoText &copy) const;
    void add_removed(DaxUndoText text, int length);
    void add_lines_inserted(int count);
    void add_line_removed(DaxUndoText text, int length);
    void add_block(int start_column, int start_line, int width, int line_count, int kind);
    // keys: count ints allocated with new[], taken over.
    void add_lines_reordered(int first, int count, int32_t *keys);
    void add_block_moved();
    void add_block_inserted();
    void add_unmodified();
    void add_tab_width(int old_width);
    void add_line_encoding(int line, bool held_latin1);

    // Replay the newest group (or single record) through replay; 1 when
    // something was replayed, else 0.
    int undo(const Replay &replay);
    int redo(const Replay &replay);
    // A replay cannot stop halfway: it goes on past a record that found no
    // memory for its text, and when it ends the steps that no longer fit the
    // text go, those left to redo after an undo, all of them after a redo.
    void lose_record() { m_record_lost = true; }
    // Drops every record after the undo cursor: a change after an undo ends redo.
    void drop_redo();
    void clear();
    bool can_undo() const { return (m_undo_cursor ? m_undo_cursor : m_tail)->kind != DaxUndoHead; }

    void set_suspended(bool on) { m_suspended = on; }
    bool suspended() const { return m_suspended; }
    void disable() { m_disabled = true; }
    int nesting() const { return m_nesting; }
    // Records after the head, for tests and diagnostics.
    int record_count() const;

private:
    DaxUndoRecord *append(int kind);
    void remove(DaxUndoRecord *record);
    // Replays the record at start (a whole group when it ends one) and removes
    // what it replayed; returns the record before it.
    DaxUndoRecord *walk(DaxUndoRecord *start, const Replay &replay);
    // Opens the group that collects the records a replay appends; null when
    // nothing may be appended.
    DaxUndoRecord *open_replay_group();
    void close_replay_group(DaxUndoRecord *begin);

    int m_nesting = 0;
    bool m_suspended = false;
    bool m_disabled = false;
    bool m_record_lost = false; // by the replay under way
    DaxUndoRecord *m_head;
    DaxUndoRecord *m_tail;
    DaxUndoRecord *m_undo_cursor = nullptr; // last record of the undo part; null: the tail
};
