/*
 * Keeps undo records in a doubly linked list that starts with a permanent head record, and moves
 * changes between its undo and redo parts. The add functions go through append, which returns null
 * while recording is off, so fields are filled in only when a record exists. undo and redo both
 * pick a starting record, open a group at the tail, let walk replay and remove the old records
 * newest first, and then close the group. The edits made by the replay are expected to call the
 * add functions, which is how the opposite change gets recorded.
 */
#include "editor/text/dax_undo_log.h"

#include <cstring>
#include <new>
#include <utility>

DaxUndoRecord::~DaxUndoRecord()
{
    delete[] text;
    delete[] keys;
}

// The head record carries no change and stays until destruction, so m_tail is never null and
// append needs no case for an empty list.
DaxUndoLog::DaxUndoLog() : m_head(new DaxUndoRecord), m_tail(m_head) {}

DaxUndoLog::~DaxUndoLog()
{
    for (DaxUndoRecord *record = m_head; record;) {
        DaxUndoRecord *next = record->next;
        delete record;
        record = next;
    }
}

DaxUndoRecord *DaxUndoLog::append(int kind)
{
    if (m_suspended || m_disabled)
        return nullptr;
    auto *record = new DaxUndoRecord;
    record->kind = kind;
    record->prev = m_tail;
    m_tail->next = record;
    m_tail = record;
    return record;
}

// Must not be given the head, which m_head would still point to. m_undo_cursor is not adjusted
// either: whoever removes the record it points to has to set it anew, as undo does with the result
// of walk.
void DaxUndoLog::remove(DaxUndoRecord *record)
{
    if (record->prev)
        record->prev->next = record->next;
    if (record->next)
        record->next->prev = record->prev;
    else
        m_tail = record->prev;
    delete record;
}

void DaxUndoLog::begin_group()
{
    if (m_suspended || m_disabled)
        return;
    // Only the outermost group writes markers; inner ones just raise the count, so nested changes
    // are undone as one step.
    if (m_nesting == 0)
        append(DaxUndoGroupBegin);
    ++m_nesting;
}

void DaxUndoLog::end_group()
{
    if (m_suspended || m_disabled)
        return;
    // A step that recorded nothing is no step: an undo of it would change
    // nothing, and no redo could follow it.
    if (m_nesting == 1 && m_tail->kind == DaxUndoGroupBegin)
        remove(m_tail);
    else if (m_nesting == 1)
        append(DaxUndoGroupEnd);
    if (m_nesting > 0)
        --m_nesting;
}

void DaxUndoLog::add_position(int column, int line, int left, int top)
{
    if (DaxUndoRecord *record = append(DaxUndoPosition)) {
        record->a = column;
        record->b = line;
        record->c = left;
        record->d = top;
    }
}

void DaxUndoLog::add_inserted(int count)
{
    if (DaxUndoRecord *record = append(DaxUndoInserted))
        record->a = count;
}

bool DaxUndoLog::copy_for_record(const char *text, int length, DaxUndoText &copy) const
{
    if (m_suspended || m_disabled)
        return true;
    // The extra byte for the terminator also makes a length of 0 a real allocation, so null here
    // means that memory ran out.
    copy.reset(new (std::nothrow) char[size_t(length) + 1]);
    if (!copy)
        return false;
    std::memcpy(copy.get(), text, size_t(length));
    copy[size_t(length)] = '\0';
    return true;
}

void DaxUndoLog::add_removed(DaxUndoText text, int length)
{
    // While recording is off, text is not released and its unique_ptr frees it on return.
    if (DaxUndoRecord *record = append(DaxUndoRemoved)) {
        record->text = text.release();
        record->a = length;
    }
}

void DaxUndoLog::add_lines_inserted(int count)
{
    if (DaxUndoRecord *record = append(DaxUndoLinesInserted))
        record->a = count;
}

void DaxUndoLog::add_line_removed(DaxUndoText text, int length)
{
    if (DaxUndoRecord *record = append(DaxUndoLineRemoved)) {
        record->text = text.release();
        record->a = length;
    }
}

void DaxUndoLog::add_block(int start_column, int start_line, int width, int line_count, int kind)
{
    if (DaxUndoRecord *record = append(DaxUndoBlock)) {
        record->a = start_column;
        record->b = start_line;
        record->c = width;
        record->d = line_count;
        record->e = kind;
    }
}

void DaxUndoLog::add_lines_reordered(int first, int count, int32_t *keys)
{
    DaxUndoRecord *record = append(DaxUndoLinesReordered);
    // keys is a plain pointer that was handed over, so it has to be freed here when no record
    // takes it.
    if (!record) {
        delete[] keys;
        return;
    }
    record->a = first;
    record->b = count;
    record->keys = keys;
}

void DaxUndoLog::add_block_moved()
{
    append(DaxUndoBlockMoved);
}

void DaxUndoLog::add_block_inserted()
{
    append(DaxUndoBlockInserted);
}

void DaxUndoLog::add_unmodified()
{
    append(DaxUndoUnmodified);
}

void DaxUndoLog::add_tab_width(int old_width)
{
    if (DaxUndoRecord *record = append(DaxUndoTabWidth))
        record->a = old_width;
}

void DaxUndoLog::add_line_encoding(int line, bool held_latin1)
{
    if (DaxUndoRecord *record = append(DaxUndoLineEncoding)) {
        record->a = line;
        record->b = held_latin1;
    }
}

// With head, begin, x, y, end in the list and start at end, this replays end, y and x, drops begin
// without replaying it and returns the head. Each older neighbour is read before its record is
// deleted; what the replay appends goes to the tail and does not disturb the walk.
DaxUndoRecord *DaxUndoLog::walk(DaxUndoRecord *start, const Replay &replay)
{
    DaxUndoRecord *cursor = start->prev;
    const bool group = start->kind == DaxUndoGroupEnd;
    replay(*start);
    remove(start);
    if (!group)
        return cursor;
    while (cursor && cursor->kind != DaxUndoGroupBegin && cursor->kind != DaxUndoHead) {
        DaxUndoRecord *record = cursor;
        cursor = record->prev;
        replay(*record);
        remove(record);
    }
    if (cursor && cursor->kind == DaxUndoGroupBegin) {
        DaxUndoRecord *begin = cursor;
        cursor = begin->prev;
        remove(begin);
    }
    return cursor;
}

DaxUndoRecord *DaxUndoLog::open_replay_group()
{
    // Inside a group that is already open, the replayed records join that group; the null tells
    // close_replay_group to do nothing.
    if (m_suspended || m_disabled || m_nesting != 0)
        return nullptr;
    begin_group();
    return m_tail;
}

void DaxUndoLog::close_replay_group(DaxUndoRecord *begin)
{
    if (!begin)
        return;
    if (m_tail == begin) { // the replay appended nothing
        remove(begin);
        m_nesting = 0;
    } else {
        end_group();
    }
}

int DaxUndoLog::undo(const Replay &replay)
{
    // Picked before the replay group opens, since that moves m_tail. With groups A and B, the
    // first undo starts at the end of B and leaves the cursor at the end of A, followed by the
    // reverse of B; the second starts at A, not at the tail.
    DaxUndoRecord *start = m_undo_cursor ? m_undo_cursor : m_tail;
    if (start->kind == DaxUndoHead)
        return 0;
    DaxUndoRecord *group = open_replay_group();
    m_undo_cursor = walk(start, replay);
    close_replay_group(group);
    if (std::exchange(m_record_lost, false))
        drop_redo();
    return 1;
}

int DaxUndoLog::redo(const Replay &replay)
{
    // Nothing to redo unless undone groups follow the undo part.
    if (!m_undo_cursor || m_undo_cursor == m_tail)
        return 0;
    DaxUndoRecord *start = m_tail;
    DaxUndoRecord *group = open_replay_group();
    // The new begin marker is now the tail, so the newest redo group ends just before it.
    if (group)
        start = group->prev;
    DaxUndoRecord *before = walk(start, replay);
    close_replay_group(group);
    // What the replay appended (after before) redoes a change: it joins the undo part.
    DaxUndoRecord *first = before->next;
    // Older redo groups still lie between the cursor and the new records. With cursor C, remaining
    // redo group R and new group G, the order C R G is relinked to C G R, the cursor moves to the
    // end of G and the tail to the end of R.
    if (first && before != m_undo_cursor) {
        DaxUndoRecord *last = m_tail;
        m_tail = before;
        before->next = nullptr;
        DaxUndoRecord *after = m_undo_cursor->next;
        m_undo_cursor->next = first;
        first->prev = m_undo_cursor;
        last->next = after;
        after->prev = last;
        m_undo_cursor = last;
    } else if (first) {
        m_undo_cursor = m_tail;
    }
    if (m_undo_cursor == m_tail)
        m_undo_cursor = nullptr;
    if (std::exchange(m_record_lost, false))
        clear();
    return 1;
}

void DaxUndoLog::drop_redo()
{
    if (m_undo_cursor) {
        while (m_tail != m_undo_cursor)
            remove(m_tail);
    }
    m_undo_cursor = nullptr;
}

void DaxUndoLog::clear()
{
    // The head stays. An end_group for a group that was open here finds a nesting of 0 and does
    // nothing.
    while (m_tail != m_head)
        remove(m_tail);
    m_undo_cursor = nullptr;
    m_nesting = 0;
}

int DaxUndoLog::record_count() const
{
    int count = 0;
    for (const DaxUndoRecord *record = m_head->next; record; record = record->next)
        ++count;
    return count;
}
