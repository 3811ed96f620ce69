// Reading a DaxText from its file, writing and saving it, reloading and
// clearing it, and watching the file on disc.

#include "editor/text/dax_text.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_backup.h"
#include "editor/text/dax_editor_view.h"
#include "editor/text/dax_utf8.h"
#include "settings/save_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kReadChunk = 1 << 20;

// The extension after the first (complete) or the last dot of the file name.
QString extension_of(const QString &path, bool complete)
{
    const QFileInfo info(path);
    return complete ? info.completeSuffix() : info.suffix();
}

// Appends the bytes a file holds for a stored line whose first byte shows
// at first_column: a TAB's fill up to the next stop (or the end) goes when
// it is blank; a TAB whose fill was typed over is written as a space, so
// that the text behind it stays where it was shown. The bytes are never
// more than the line's, and they are laid from TAB to TAB with no memory of
// the line's length. A Latin-1 line (latin1_line) counts bytes.
void append_file_text(std::string &bytes, const char *stored, int length, int first_column, int tab_width,
                      bool latin1_line)
{
    const bool utf8 = !latin1_line && dax_valid_utf8(stored, length);
    // The screen columns of stored[from, to) as the whole line shows them:
    // no character spans a TAB, and marks that follow a blank join it. The
    // byte before a piece is its TAB or the last blank of that TAB's fill,
    // one column either way, so it counts with the piece.
    auto width = [&](int from, int to) {
        if (!utf8)
            return to - from;
        if (from > 0)
            return dax_screen_width(stored + from - 1, to - from + 1) - 1;
        return dax_screen_width(stored, to);
    };
    int column = first_column; // the screen column of stored[at]
    for (int at = 0; at < length;) {
        const auto *tab = static_cast<const char *>(std::memchr(stored + at, '\t', size_t(length - at)));
        const int end = tab ? int(tab - stored) : length;
        bytes.append(stored + at, size_t(end - at));
        if (!tab)
            break;
        column += width(at, end);
        // The fill is spaces, one column each.
        const int stop = std::min(end + 1 + dax_tab_fill(column, tab_width), length);
        bool blank = true;
        for (int k = end + 1; blank && k < stop; ++k)
            blank = stored[k] == ' ' || stored[k] == '\t';
        bytes += blank ? '\t' : ' ';
        at = blank ? stop : end + 1;
        column += at - end;
    }
}

} // namespace

void DaxText::message(int code, const char *text) const
{
    if (m_display)
        m_display->message(code, text);
}

void DaxText::refresh_file_facts()
{
    m_file_facts.refresh();
    m_file_stamp = FileStamp::of(m_file_facts.filePath());
}

int DaxText::set_filename(const char *name)
{
    if (!name || !*name) {
        message(NoFileName, nullptr);
        return -1;
    }
    m_file_name = name;
    m_file_facts = QFileInfo(QString::fromLocal8Bit(name));
    m_file_facts.setCaching(false);
    if (m_file_facts.exists() && !m_file_facts.isWritable())
        m_read_only = true;
    refresh_file_facts();
    // A file found under the new name is none this text read: a save asks
    // before it writes over it.
    m_read_file_stamp = FileStamp();
    redraw();
    return 0;
}

std::string DaxText::stored_text(const char *bytes, int length, int first_column, bool latin1_line) const
{
    // The fill counts screen columns as the stored line shows them:
    // characters on a valid UTF-8 line, else bytes. A TAB stands alone, so
    // the text between two TABs counts on its own, but for a mark at its
    // start, which joins the blank that ends the fill before it. The fill's
    // spaces keep the line as valid as it was.
    const bool utf8 = !latin1_line && dax_valid_utf8(bytes, length);
    std::string stored;
    stored.reserve(size_t(length) + 64);
    int column = first_column; // the screen column of the next byte
    bool behind_fill = false;
    for (int at = 0;;) {
        const auto *tab = static_cast<const char *>(std::memchr(bytes + at, '\t', size_t(length - at)));
        const int end = tab ? int(tab - bytes) : length;
        stored.append(bytes + at, size_t(end - at));
        if (!utf8) {
            column += end - at;
        } else if (!behind_fill) {
            column += dax_screen_width(bytes + at, end - at);
        } else {
            const std::string shown = " " + std::string(bytes + at, size_t(end - at));
            column += dax_screen_width(shown.data(), int(shown.size())) - 1;
        }
        if (!tab)
            break;
        stored += '\t';
        const int fill = dax_tab_fill(column, m_tab_width);
        stored.append(size_t(fill), ' ');
        column += 1 + fill;
        behind_fill = fill > 0;
        at = end + 1;
    }
    return stored;
}

std::string DaxText::file_text(const char *stored, int length, int first_column, bool latin1_line) const
{
    std::string bytes;
    bytes.reserve(size_t(length));
    append_file_text(bytes, stored, length, first_column, m_tab_width, latin1_line);
    return bytes;
}

// Links one line read from the file after last, its TABs laid out with their
// fill. Counts the NUL bytes it met (stored as spaces) into nuls.
int DaxText::link_read_line(DaxTextLine *&last, const char *bytes, int length, int &nuls)
{
    const int blanks = int(std::count(bytes, bytes + length, '\0'));
    if (blanks == 0 && !std::memchr(bytes, '\t', size_t(length))) {
        last = link_new_line(last, bytes, length);
        return last ? 0 : -1;
    }
    // The line as stored is a copy: made before anything changes, and the
    // read stops at a line that finds no memory for it.
    std::string stored;
    try {
        // Blanked first: a mark behind a blank joins it, so the fills count them as blanks.
        std::string blanked;
        if (blanks > 0) {
            blanked.assign(bytes, size_t(length));
            std::replace(blanked.begin(), blanked.end(), '\0', ' ');
            bytes = blanked.data();
        }
        stored = stored_text(bytes, length, 1);
    } catch (const std::bad_alloc &) {
        message(MemoryExhausted, nullptr);
        return -1;
    }
    nuls += blanks;
    last = link_new_line(last, stored.data(), int(stored.size()));
    return last ? 0 : -1;
}

int DaxText::insert_read_lines(const std::vector<std::string> &lines)
{
    commit_line();
    DaxTextLine *last = m_current_line;
    int inserted = 0, nuls = 0, result = 0;
    for (const std::string &line : lines) {
        if (link_read_line(last, line.data(), int(line.size()), nuls) != 0) {
            result = -1;
            break;
        }
        ++inserted;
    }
    shift_marks(m_cursor_line, inserted);
    if (inserted > 0) {
        highlight_from(m_cursor_line + 1, m_cursor_line + inserted);
        m_modified = true;
        redraw();
    }
    return result;
}

int DaxText::read_file(const char *name)
{
    if (m_read_only)
        return 0;
    m_match_line = m_match_column = m_match_length = 0;
    m_file_mode = DaxModeUnknown;
    if (!name || !*name) {
        message(NoFileName, nullptr);
        return -1;
    }
    m_file_name = name;
    message(Loading, name);
    const QString path = QString::fromLocal8Bit(name);
    // Opened as the name was seen (a link followed only where it was one),
    // and without waiting for a named pipe: its bytes are waited for a
    // bounded time. A file's stamp is taken before its bytes: a write while
    // they are read shows as a change. A pipe's or a device's is taken once
    // its bytes are in: the writes that gave them are no change.
    struct stat name_facts
    {};
    const bool link = ::lstat(name, &name_facts) == 0 && S_ISLNK(name_facts.st_mode);
    race_point("read");
    const Descriptor file(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
    struct stat facts
    {};
    if (!file.valid() || fstat(file.fd(), &facts) != 0) {
        message(FileNotFound, name);
        set_filename(name);
        m_syntax = DaxSyntaxRegistry::find_by_extension(extension_of(path, true).toUtf8().constData());
        highlight_from(1, -1);
        redraw();
        return 0;
    }

    const Descriptor folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
    const bool stream = S_ISFIFO(facts.st_mode) || S_ISCHR(facts.st_mode);
    std::string streamed;
    if (stream) {
        m_given_up_stream = read_stream(file.fd(), streamed, kStreamLimit, m_stream_answer);
        if (const int error = m_given_up_stream.error) {
            int code = ReadFailed;
            if (error == ENOMEM)
                code = MemoryExhausted;
            else if (error == EFBIG)
                code = StreamTooLong;
            else if (error == ETIMEDOUT && m_given_up_stream.bytes == 0 && S_ISFIFO(facts.st_mode))
                code = NoPipeWriter;
            else if (error == ETIMEDOUT || error == ETIME || error == ECANCELED)
                code = StreamUnended;
            message(code, name);
            return kStreamGivenUp;
        }
    }
    const FileStamp stamp = FileStamp::of_open(file.fd(), link, folder.fd());
    commit_line();
    const bool fills_text = m_line_count == 1; // not read into a text that has lines
    int dos_lines = 0, unix_lines = 0, nuls = 0;
    bool lone_cr = false;
    int result = 0;
    DaxTextLine *last = m_current_line;
    std::string carry; // a line that runs over the end of a chunk
    std::vector<char> chunk(stream ? 0 : kReadChunk);
    bool out_of_memory = false;
    // The read stops at a line too long for the memory left to gather it.
    auto carry_on = [&](const char *bytes, size_t length) {
        try {
            carry.append(bytes, length);
        } catch (const std::bad_alloc &) {
            message(MemoryExhausted, nullptr);
            out_of_memory = true;
        }
        return !out_of_memory;
    };
    int read_error = 0;
    for (bool streamed_taken = false;;) {
        // A stream's bytes are there already: one piece.
        const char *const piece = stream ? streamed.data() : chunk.data();
        const ssize_t got =
            stream ? (streamed_taken ? 0 : ssize_t(streamed.size())) : ::read(file.fd(), chunk.data(), chunk.size());
        streamed_taken = true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            read_error = got < 0 ? errno : 0;
            break;
        }
        const char *at = piece;
        const char *const end = at + got;
        while (at < end && !out_of_memory) {
            const char *newline = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            if (!newline) {
                carry_on(at, size_t(end - at));
                break;
            }
            const char *bytes = at;
            size_t length = size_t(newline - at);
            if (!carry.empty()) {
                if (!carry_on(at, length))
                    break;
                bytes = carry.data();
                length = carry.size();
            }
            const bool dos = length > 0 && bytes[length - 1] == '\r';
            if (dos)
                --length;
            ++(dos ? dos_lines : unix_lines);
            lone_cr = lone_cr || std::memchr(bytes, '\r', length) != nullptr;
            out_of_memory = link_read_line(last, bytes, int(length), nuls) != 0;
            carry.clear();
            at = newline + 1;
        }
        if (out_of_memory)
            break;
    }
    if (read_error != 0) {
        message(ReadFailed, name);
        result = -1;
    }
    // A last line without any line end counts as neither kind.
    if (fills_text)
        m_final_line_end = carry.empty();
    if (!out_of_memory && !carry.empty()) {
        lone_cr = lone_cr || std::memchr(carry.data(), '\r', carry.size()) != nullptr;
        out_of_memory = link_read_line(last, carry.data(), int(carry.size()), nuls) != 0;
    }
    if (out_of_memory) {
        m_read_only = true;
        return 0;
    }
    if (result != 0)
        return result;

    m_current_line = m_top_line = m_first_line;
    m_cursor_line = m_window_top = 1;
    set_filename(name);
    m_file_stamp = m_read_file_stamp = stamp;
    if (fills_text)
        m_blanked_nuls = nuls;
    if (nuls > 0 || lone_cr)
        m_file_mode = DaxModeBinary;
    else if (dos_lines == 0)
        m_file_mode = DaxModeUnix;
    else
        m_file_mode = unix_lines > 0 ? DaxModeBinary : DaxModeDos;
    m_syntax = DaxSyntaxRegistry::find_by_extension(extension_of(path, false).toUtf8().constData());
    highlight_from(1, -1);
    redraw();
    if (fills_text) {
        if (const QStringList copies = older_copies_of(path); !copies.isEmpty())
            message(OlderCopy, copies.join(", ").toLocal8Bit().constData());
    }
    return 0;
}

int DaxText::write_file(const char *path, const SaveCheck &check)
{
    // A line that finds no memory to be stored stays in the edit buffer: the
    // file would get it as it was before its edit.
    if (!commit_line() || !path)
        return -1;
    const char *line_end = m_file_mode == DaxModeDos ? "\r\n" : "\n";
    // The file's bytes are built whole before any is written, in one block
    // as long as the lines (their fills fold into them): a text that leaves
    // no memory for it is not saved, and the file stays as it was.
    size_t size = 0;
    for (const DaxTextLine *line = m_first_line->next; line; line = line->next)
        size += size_t(line->length) + std::strlen(line_end);
    std::string bytes;
    try {
        bytes.reserve(size);
    } catch (const std::bad_alloc &) {
        m_write_error = QString::fromLocal8Bit(std::strerror(ENOMEM));
        message(MemoryExhausted, nullptr);
        return -1;
    }
    for (DaxTextLine *line = m_first_line->next; line; line = line->next) {
        append_file_text(bytes, line->text(), line->length, 1, m_tab_width, line->held_latin1);
        if (line->next || m_final_line_end)
            bytes += line_end;
    }
    m_write_error.clear();
    if (const int result = save_file(QString::fromLocal8Bit(path), bytes, &m_write_error, check)) {
        message(WriteFailed, path);
        return result;
    }
    return 0;
}

QString DaxText::make_backup(const SaveTarget &target)
{
    const QString place = QString::fromLocal8Bit(m_backup_place.c_str());
    // The name the user knows the file by, also where it is a link.
    const QString name = QFileInfo(QString::fromLocal8Bit(m_file_name.c_str())).fileName();
    QString why;
    // A copy, never a second name: the file may be written in place.
    const QString backup = m_backup_in_folder ? dax_make_backup(target, place, name, &why)
                                              : dax_make_backup(target, QString(), name + "." + place, &why);
    m_backup_done = !backup.isEmpty();
    // The next save tries again, without a word.
    if (!m_backup_done && !m_backup_failure_said) {
        m_backup_failure_said = true;
        message(NoBackup, why.toLocal8Bit().constData());
    }
    return backup;
}

int DaxText::save()
{
    if (m_read_only)
        return 0;
    if (m_file_mode == DaxModeBinary)
        return -1;
    commit_line();
    message(Saving, file_name());
    if (m_file_name.empty()) {
        message(NoFileName, nullptr);
        return -1;
    }
    SaveCheck check;
    FileStamp saved;
    check.expected = &m_read_file_stamp;
    // The window asks before a save over a change behind the text (its
    // reload question); what the user then saves stands.
    check.in_place_write_fails = false;
    check.saved = &saved;
    bool backup_made_or_tried = false;
    if (m_backup_enabled && !m_backup_done) {
        check.make_backup = [this, &backup_made_or_tried](const SaveTarget &target) {
            backup_made_or_tried = true;
            return make_backup(target);
        };
    }
    const int result = write_file(m_file_name.c_str(), check);
    if (result == 0) {
        m_modified = false;
        m_undo.clear();
        // A file new in this session has no earlier version: an older
        // backup of that name is all that is left of one, and stays.
        if (check.make_backup && !backup_made_or_tried)
            m_backup_done = true;
        m_file_facts.refresh();
        m_file_stamp = m_read_file_stamp = saved;
    } else {
        refresh_file_facts();
    }
    redraw();
    return result;
}

void DaxText::reset_lines()
{
    for (DaxTextLine *line = m_first_line->next; line;) {
        DaxTextLine *next = line->next;
        free_line(line);
        line = next;
    }
    m_first_line->next = nullptr;
    m_current_line = m_top_line = m_first_line;
    m_line_count = 1;
    m_buffer_active = false;
    m_final_line_end = true;
    m_utf8 = true;
    m_blanked_nuls = 0;
    m_cursor_column = m_cursor_line = m_window_left = m_window_top = 1;
    m_origin_saved = false;
    clear_block();
    m_modified = false;
    m_read_only = false;
    m_match_line = m_match_column = m_match_length = 0;
    // The records describe lines that are gone.
    m_undo.clear();
    redraw();
}

int DaxText::reload()
{
    commit_line();
    const int column = m_cursor_column, line = m_cursor_line, left = m_window_left, top = m_window_top;
    const int old_count = m_line_count;
    std::vector<int> bookmarks(m_bookmarks.size());
    bookmark_lines(bookmarks.data(), int(bookmarks.size()));
    const std::string name = m_file_name;
    reset_lines();
    read_file(name.c_str());
    if (!(m_line_count != old_count && line >= m_line_count && top >= m_line_count)) {
        window_left(left, false);
        window_top(top, false);
        cursor_line(line);
        cursor_column(column);
    }
    for (int mark : bookmarks)
        set_bookmark(mark);
    return 0;
}

int DaxText::clear()
{
    reset_lines();
    m_tab_width = 8;
    return 0;
}

// The file's facts read again; false without a name or a file.
bool DaxText::file_exists_now()
{
    if (m_file_name.empty())
        return false;
    m_file_facts.refresh();
    return m_file_facts.exists();
}

bool DaxText::file_changed_on_disk()
{
    if (!file_exists_now())
        return false;
    const bool changed = m_file_stamp.changed_in(m_file_facts.filePath());
    refresh_file_facts();
    return changed;
}

bool DaxText::file_changed_since_read()
{
    return m_read_file_stamp.changed_in(m_file_facts.filePath(), &m_seen_file_stamp);
}

bool DaxText::write_protection_changed()
{
    if (!file_exists_now())
        return false;
    const bool read_only = !m_file_facts.isWritable();
    if (read_only == m_read_only)
        return false;
    m_read_only = read_only;
    redraw();
    return true;
}

const char *DaxText::file_mode_name() const
{
    switch (m_file_mode) {
    case DaxModeUnix:
        return "UNIX";
    case DaxModeDos:
        return "DOS";
    case DaxModeBinary:
        return "BINARY";
    }
    return nullptr;
}

void DaxText::set_file_mode(const char *name)
{
    static const struct
    {
        const char *name;
        int mode;
    } names[] = {{"DOS", DaxModeDos},       {"dos", DaxModeDos},       {"Dos", DaxModeDos},
                 {"UNIX", DaxModeUnix},     {"unix", DaxModeUnix},     {"Unix", DaxModeUnix},
                 {"BINARY", DaxModeBinary}, {"binary", DaxModeBinary}, {"Binary", DaxModeBinary}};
    for (const auto &entry : names) {
        if (name && std::strcmp(name, entry.name) == 0)
            m_file_mode = entry.mode;
    }
}

void DaxText::set_backup_mode(const char *mode, const char *place)
{
    m_backup_in_folder = mode && std::strcmp(mode, "subdir") == 0;
    m_backup_enabled = m_backup_in_folder || (mode && std::strcmp(mode, "ext") == 0);
    m_backup_place = place && *place ? place : m_backup_in_folder ? "backup" : "bak";
}
