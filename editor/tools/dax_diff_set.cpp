/*
 * Turns diff output, fed one line at a time, into a list of hunks and applies that list to a text.
 * In the normal and ed formats a command line opens a pending hunk and the text lines after it
 * fill it; it joins the list at a later command line or at finish(). The unified reader fills the
 * same pending hunk from '+' and '-' lines and works out positions from the "@@" headers. finish()
 * has to follow the last line, or a hunk still pending is missing when apply_to() walks the list
 * in order.
 */
#include "editor/tools/dax_diff_set.h"

#include "editor/text/dax_text.h"
#include "settings/debug_trace.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

// A decimal number at p, which moves past it; false when there is none or it
// does not fit an int.
bool read_number(const char *&p, int &value)
{
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        number = number * 10 + (*p - '0');
        // Tested after each digit, so number is at most INT_MAX before the next multiplication and
        // cannot overflow, however many digits follow.
        if (number > INT_MAX)
            return false;
    }
    value = int(number);
    return true;
}

// "n" or "n,m": the first and last line; a missing last equals the first.
bool read_range(const char *&p, int &first, int &last)
{
    if (!read_number(p, first))
        return false;
    // "5" gives 5 and 5, "5,7" gives 5 and 7, and "5," fails. Whether last lies before first is
    // left to the caller to check.
    last = first;
    if (*p == ',') {
        ++p;
        if (!read_number(p, last))
            return false;
    }
    return true;
}

} // namespace

void DaxDiffHunk::normalise()
{
    // The first test changes the type, so a Modify with neither lines nor deletions stays a Delete
    // and does not go on to become an Insert.
    if (type == Modify && lines.empty())
        type = Delete;
    if (type == Modify && delete_count == 0)
        type = Insert;
}

const char *DaxDiffHunk::type_name() const
{
    switch (type) {
    case Delete:
        return "Delete";
    case Insert:
        return "Insert";
    case Modify:
        return "Modify";
    default:
        return "Unknown";
    }
}

DaxDiffSet::DaxDiffSet(bool reversed) : m_reversed(reversed) {}

int DaxDiffSet::finish()
{
    if (!m_pending)
        return 0;
    // No line marks the end of the last normal hunk, so the end of the output closes it. An ed
    // text needs its "." and otherwise stays pending.
    if (m_diff_type == Normal)
        m_pending_closed = true;
    if (!m_pending_closed)
        return -1;
    add_hunk(std::move(*m_pending));
    m_pending.reset();
    return 0;
}

void DaxDiffSet::dump() const
{
    if (!debug_trace_enabled())
        return;
    for (const DaxDiffHunk &hunk : m_hunks) {
        debug_trace("DaxDiffSet::dump: %s (start=%d, ins=%d, del=%d", hunk.type_name(), hunk.start, hunk.insert_count(),
                    hunk.delete_count);
        for (const std::string &line : hunk.lines)
            debug_trace("DaxDiffSet::dump:   [%s]", line.c_str());
    }
}

void DaxDiffSet::apply_to(DaxText &text, const std::function<void(const DaxDiffHunk &)> &skipped) const
{
    // The earlier state is put back at the end, so a caller that had already suspended the log
    // still finds it suspended.
    const bool was_suspended = text.undo_log().suspended();
    text.undo_log().set_suspended(true);
    // An ed script lists its changes from the end of the file: no offsets.
    const bool ed_script = m_diff_type == Sed;
    // Positions count in the unchanged file, so offset carries the net growth so far: after 2
    // lines are replaced by 5 it is 3, and a hunk with start 10 is applied at 13. A skipped hunk
    // leaves it alone.
    long long offset = 0;
    for (const DaxDiffHunk &hunk : m_hunks) {
        const long long at = hunk.start + (ed_script ? 0 : offset);
        const int lines = text.line_count() - 1; // line 1 of the text is its begin-of-file line
        const bool inserts = hunk.type == DaxDiffHunk::Insert;
        const bool removes = hunk.type == DaxDiffHunk::Delete || hunk.type == DaxDiffHunk::Modify;
        // With 10 file lines an Insert may go at 0 to 10, and a removal at 9 may take 2 lines (10
        // - 9 + 1) but not 3.
        const bool fits = inserts ? at >= 0 && at <= lines : removes && at >= 1 && hunk.delete_count <= lines - at + 1;
        if (!fits) {
            skipped(hunk);
            continue;
        }
        // File line n is text line n + 1.
        if (removes) {
            text.cursor_line(int(at) + 1);
            text.delete_lines(hunk.delete_count);
            offset -= hunk.delete_count;
        }
        if (!hunk.is_delete()) {
            text.cursor_line(int(inserts ? at : at - 1) + 1);
            text.insert_read_lines(hunk.lines);
            offset += hunk.insert_count();
        }
    }
    text.undo_log().set_suspended(was_suspended);
}

int DaxDiffSet::parse_line(const char *line)
{
    if (!line)
        return -1;
    // A normal hunk stays open until a line is refused as text and tried as a command. An ed text
    // refuses nothing before its ".", so a text line such as "3d" is not mistaken for a command.
    if (m_pending && !m_pending_closed) {
        const int taken = parse_text_line(line);
        if (taken >= 0)
            return taken;
    }
    return parse_command(line);
}

// 0 for a text line of the pending hunk, -1 for a line that is none.
int DaxDiffSet::parse_text_line(const char *line)
{
    if (m_diff_type == Sed) {
        if (std::strcmp(line, ".") == 0)
            m_pending_closed = true;
        else
            m_pending->append_line(line);
        return 0;
    }
    const char marker = line[0];
    if (marker != '>' && marker != '<' && marker != '-')
        return -1;
    // The other side's lines and the "---" between the sides are not kept.
    if (marker != (m_reversed ? '<' : '>'))
        return 0;
    const char *text = line + 1;
    // A bare marker stands for an empty line; stepping on without this test would pass the end of
    // the string.
    if (*text)
        ++text; // the blank after the marker
    m_pending->append_line(text);
    return 0;
}

int DaxDiffSet::parse_command(const char *line)
{
    const char *p = line;
    int start1 = 0, end1 = 0;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return -9;
    if (!read_range(p, start1, end1) || end1 < start1) {
        debug_trace("DaxDiffSet::parse_line: Error: Invalid line range in '%s'", line);
        return -3;
    }
    const char action = *p;
    if (*p)
        ++p;
    if (action != 'a' && action != 'c' && action != 'd' && action != 's') {
        debug_trace("DaxDiffSet::parse_line: Error: Action '%c' (=%d) unknown", action, action);
        return -1;
    }
    // A second range follows the action in "3,4c3", nothing does in the ed command "3,4c". The
    // first command to get here fixes the type, and one of the other shape is then refused.
    const bool normal_line = *p != '\0';
    if (m_diff_type == Unknown) {
        m_diff_type = normal_line ? Normal : Sed;
        debug_trace("DaxDiffSet::parse_line: Type: %s", normal_line ? "Normal" : "SED");
    } else if (normal_line != (m_diff_type == Normal)) {
        debug_trace("DaxDiffSet::parse_line: Error: DiffType changed");
        return -2;
    }
    if (m_diff_type == Normal)
        m_pending_closed = true;
    // The previous hunk is stored before the new one opens, which keeps the order of the output.
    // In the normal format it is kept even if the second range then proves invalid.
    if (m_pending && m_pending_closed) {
        add_hunk(std::move(*m_pending));
        m_pending.reset();
    }
    const int count1 = end1 - start1 + 1;

    if (m_diff_type == Sed) {
        switch (action) {
        case 'a':
            // "0a" puts lines at the top, as diff -e writes it.
            m_pending.emplace(DaxDiffHunk::Insert, start1, 0);
            break;
        case 'c':
            if (start1 < 1) {
                debug_trace("DaxDiffSet::parse_line: Error: Invalid start line %d in modify", start1);
                return -7;
            }
            m_pending.emplace(DaxDiffHunk::Modify, start1, count1);
            break;
        case 'd':
            if (start1 < 1) {
                debug_trace("DaxDiffSet::parse_line: Error: Invalid start line %d in delete", start1);
                return -6;
            }
            // An ed delete has no text to wait for, so it goes straight to the list.
            add_hunk(DaxDiffHunk(DaxDiffHunk::Delete, start1, count1));
            return 0;
        default:
            debug_trace("DaxDiffSet::parse_line: Info: Special case SED command 's' occured...");
            return 0;
        }
        m_pending_closed = false;
        return 0;
    }

    if (action == 's')
        return 0;
    int start2 = 0, end2 = 0;
    if (!read_range(p, start2, end2) || end2 < start2 || *p != '\0') {
        debug_trace("DaxDiffSet::parse_line: Error: Invalid line range in '%s'", line);
        return -3;
    }
    const int count2 = end2 - start2 + 1;
    switch (action) {
    case 'a':
        if (start2 < 1) {
            debug_trace("DaxDiffSet::parse_line: Error: Invalid start line %d in append", start2);
            return -5;
        }
        if (m_reversed)
            m_pending.emplace(DaxDiffHunk::Delete, start2, count2);
        else
            m_pending.emplace(DaxDiffHunk::Insert, start1, 0);
        break;
    case 'c':
        if (start1 < 1) {
            debug_trace("DaxDiffSet::parse_line: Error: Invalid start line1 %d in modify", start1);
            return -7;
        }
        if (start2 < 1) {
            debug_trace("DaxDiffSet::parse_line: Error: Invalid start line2 %d in modify", start2);
            return -8;
        }
        if (m_reversed)
            m_pending.emplace(DaxDiffHunk::Modify, start2, count2);
        else
            m_pending.emplace(DaxDiffHunk::Modify, start1, count1);
        break;
    default: // 'd'
        if (start1 < 1) {
            debug_trace("DaxDiffSet::parse_line: Error: Invalid start line %d in delete", start1);
            return -6;
        }
        if (m_reversed)
            m_pending.emplace(DaxDiffHunk::Insert, start2, 0);
        else
            m_pending.emplace(DaxDiffHunk::Delete, start1, count1);
        break;
    }
    // Every hunk, a Delete too, waits for the next command line or finish().
    m_pending_closed = false;
    return 0;
}

DaxDiffSetUnified::DaxDiffSetUnified(bool reversed) : DaxDiffSet(reversed)
{
    // Set at once because "@@" lines do not pass through parse_command(). With it finish() closes
    // the last hunk and apply_to() uses offsets.
    m_diff_type = Normal;
}

int DaxDiffSetUnified::first_line_of(const char *header, char marker, int &count)
{
    const char *p = std::strchr(header + 2, marker);
    int start = 0;
    count = 0;
    if (!p || !read_number(++p, start))
        return -1;
    count = 1;
    if (*p == ',') {
        ++p;
        if (!read_number(p, count))
            return -1;
    }
    // An empty range names the line before the place.
    return count == 0 ? start + 1 : start;
}

void DaxDiffSetUnified::complete_pending()
{
    DaxDiffHunk &hunk = *m_pending;
    if (hunk.delete_count == 0)
        --hunk.start; // the lines go after the line before
    hunk.normalise();
    add_hunk(std::move(hunk));
    m_pending.reset();
}

int DaxDiffSetUnified::parse_line(const char *line)
{
    if (!line)
        return -1;
    // A removed line whose text begins with "--" looks like a file header; only the counts from
    // the "@@" line tell them apart.
    const bool in_hunk = m_old_left > 0 || m_new_left > 0;
    if (!in_hunk && (std::strncmp(line, "+++", 3) == 0 || std::strncmp(line, "---", 3) == 0))
        return 0;
    // "\ No newline at end of file" remarks on the line before it.
    if (line[0] == '\\')
        return 0;
    // 0 is a line outside the changes, 1 a context line, and 2 or 3 the hunk type. The "\" remark
    // has returned before this, so it does not split a run of changes.
    int kind = 0;
    bool boundary = false;
    if (line[0] == '+') {
        kind = m_reversed ? DaxDiffHunk::Delete : DaxDiffHunk::Insert;
        m_new_left = std::max(0, m_new_left - 1);
    } else if (line[0] == '-') {
        kind = m_reversed ? DaxDiffHunk::Insert : DaxDiffHunk::Delete;
        m_old_left = std::max(0, m_old_left - 1);
    } else if (line[0] == ' ') {
        ++m_line_counter;
        kind = 1;
        boundary = true;
        m_new_left = std::max(0, m_new_left - 1);
        m_old_left = std::max(0, m_old_left - 1);
    } else if (std::strncmp(line, "@@", 2) == 0) {
        // Positions count in the file the hunks are applied to.
        const int old_first = first_line_of(line, '-', m_old_left);
        const int new_first = first_line_of(line, '+', m_new_left);
        m_line_counter = m_reversed ? new_first : old_first;
        boundary = true;
    }
    if (m_previous_kind >= 2 && kind < 2)
        boundary = true;
    m_previous_kind = kind;
    if (boundary && m_pending)
        complete_pending();
    if (kind < 2)
        return 0;
    // Adjoining '-' and '+' lines share one Modify, and complete_pending() settles its type. After
    // "@@ -3,4 +3,3 @@", one context line, two '-' and one '+' give start 4, 2 deletions and 1
    // line.
    if (!m_pending && m_line_counter >= 1)
        m_pending.emplace(DaxDiffHunk::Modify, m_line_counter, 0);
    if (!m_pending)
        return 0;
    if (kind == DaxDiffHunk::Delete) {
        ++m_pending->delete_count;
        // Added lines are not in the counted file, so only removed and context lines move the
        // counter.
        ++m_line_counter;
    } else {
        m_pending->append_line(line + 1);
    }
    return 0;
}
