#pragma once
// Settings file store: a configuration kept as a tree of typed values, read from
// and written to a line-oriented text file of [sections] and key=value lines.
// Every interface, window and dialog persists through it. Plain data: no locking,
// one owner at a time.

#include "settings/file_stamp.h"
#include "settings/save_file.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QtbConfigGroup;

// The rectangle of a stored geometry with each number held within ±32767:
// window systems place windows within 16-bit coordinates, and held there the
// rectangle's far edges cannot overflow, whatever a file says.
QRect clamped_screen_rect(int x, int y, int width, int height);

// A tagged value: empty, 8-bit string, int, bool, double or an owned nested group.
// Setting a value drops the previous payload.
class QtbConfigValue
{
public:
    enum Type { Empty = 0, String = 1, Int = 2, Bool = 3, Double = 4, Group = 5 };

    QtbConfigValue();
    explicit QtbConfigValue(const char *text);
    explicit QtbConfigValue(std::string text);
    explicit QtbConfigValue(int32_t value);
    explicit QtbConfigValue(bool value);
    explicit QtbConfigValue(double value);
    explicit QtbConfigValue(std::unique_ptr<QtbConfigGroup> group);
    ~QtbConfigValue();
    QtbConfigValue(QtbConfigValue &&other) noexcept;
    QtbConfigValue &operator=(QtbConfigValue &&other) noexcept;
    QtbConfigValue(const QtbConfigValue &) = delete;
    QtbConfigValue &operator=(const QtbConfigValue &) = delete;

    int type() const { return m_type; }

    void set_string(std::string text);
    void set_int(int32_t value);
    void set_bool(bool value);
    void set_double(double value);
    void set_group(std::unique_ptr<QtbConfigGroup> group);
    void set_empty();

    // Payload access; meaningful only for the matching type.
    const std::string &string_value() const { return m_string; }
    int32_t int_value() const { return m_int; }
    bool bool_value() const { return m_bool; }
    double double_value() const { return m_double; }
    QtbConfigGroup *group() const { return m_group.get(); }

    // Conversions to the other kinds (a group converts to a null text, 0, 0.0, false).
    QString to_string() const;      // strings as 8-bit (Latin-1) text
    QString to_string_utf8() const; // strings decoded from UTF-8
    int32_t to_int() const;
    double to_double() const;
    bool to_bool() const;

private:
    int m_type = Empty;
    std::string m_string;
    int32_t m_int = 0;
    bool m_bool = false;
    double m_double = 0.0;
    std::unique_ptr<QtbConfigGroup> m_group;
};

// One entry of a group: the name (empty for an unnamed entry) and the owned value.
struct QtbConfigEntry
{
    std::string name;
    QtbConfigValue value;
};

// An ordered list of entries. Names need not be unique; lookups take the first
// match. The cursor is the entry the last lookup or iteration step found, and
// reads with a null name read the entry at the cursor.
class QtbConfigGroup
{
public:
    QtbConfigGroup() = default;
    virtual ~QtbConfigGroup();
    QtbConfigGroup(const QtbConfigGroup &) = delete;
    QtbConfigGroup &operator=(const QtbConfigGroup &) = delete;

    int count() const { return int(m_entries.size()); }

    // Appends a new entry holding the value; an empty or null name makes it unnamed.
    // Returns the stored value.
    QtbConfigValue *append_entry(QtbConfigValue value, const char *name);
    // First entry with that name (case-sensitive); the cursor goes to it, or to null.
    QtbConfigValue *find_entry(const char *name);

    // Cursor access and iteration over all entries.
    const char *current_name() const; // null for an unnamed entry or no cursor
    QtbConfigValue *current_value() const;
    QtbConfigValue *first_value();
    QtbConfigValue *next_value();

    // The nested group of the named entry when it holds one, else null.
    QtbConfigGroup *get_group(const char *name);
    // Walk over the entries holding groups: the first one, the next after the
    // cursor, the first from the cursor on. Null at the end.
    QtbConfigGroup *first_group();
    QtbConfigGroup *next_group();
    QtbConfigGroup *current_or_next_group();

    // Typed reads: the named entry converted, or the default when it is missing.
    QString read_string(const char *name, const QString &def);
    QString read_string_utf8(const char *name, const QString &def);
    int32_t read_int(const char *name, int32_t def);
    double read_double(const char *name, double def);
    bool read_bool(const char *name, bool def);
    // A group of exactly four numbers x, y, width, height, each held within
    // ±32767 (the coordinates window systems take); otherwise the default.
    QRect read_rect(const char *name, const QRect &def);
    // The int value of every entry of the named group, in order; the default
    // when the entry is missing or holds no group.
    std::vector<int32_t> read_int_list(const char *name, const std::vector<int32_t> &def);

    // Writes replace the value of the first entry of that name, else append one.
    // A null name does nothing.
    void write_cstring(const char *name, const char *text);
    void write_string(const char *name, const QString &text); // stored as Latin-1
    void write_string_utf8(const char *name, const QString &text);
    void write_int(const char *name, int32_t value);
    void write_double(const char *name, double value);
    void write_bool(const char *name, bool value);
    void write_rect(const char *name, const QRect &rect);
    // The ints as a group of unnamed int entries in list order.
    void write_int_list(const char *name, const std::vector<int32_t> &values);

    // Appends a new empty nested group under the name (even when the name exists).
    QtbConfigGroup *add_group(const char *name);
    QtbConfigGroup *get_or_add_group(const char *name);

    // Unlinks and frees the entry holding the value; a cursor on it moves to the
    // following entry. -1 when not found, else 0.
    int remove_value(const QtbConfigValue *value);
    void clear();

    // The entries in order, for writers walking them without moving the cursor.
    const std::list<QtbConfigEntry> &entries() const { return m_entries; }

private:
    using Position = std::list<QtbConfigEntry>::iterator;

    // The value a read addresses: the cursor's for a null name, else the named one.
    QtbConfigValue *value_for_read(const char *name);
    // The value of the named entry, appended empty when missing.
    QtbConfigValue *value_for_write(const char *name);
    QtbConfigGroup *group_from(Position position);

    std::list<QtbConfigEntry> m_entries;
    Position m_cursor = m_entries.end(); // end(): no cursor
    // The first entry of every name, so that a lookup in a large section
    // takes constant time; the keys view the names inside the entries.
    std::unordered_map<std::string_view, Position> m_first_of_name;
};

// Whether the settings file at `path` may be read: settings name programs
// to run, so only a file that no other user could have written counts. Its
// owner is the user or root, it is a regular file, and neither group nor
// others may write it, the folder that holds it or the folder of its name
// (the rule version control tools hold for repositories of other owners).
// It is reached under the link rule (settings/link_rule.h): each link on the
// way and each of a chain at the name is judged by what it leads to, so
// that another user's link leads to no file or folder of the user's or
// root's. Else false with the reason in `why`. A file that is not there may
// be trusted; a link to no file is not.
bool settings_file_trusted(const QString &path, QString *why);

// Reads the settings file at `path` where settings_file_trusted() trusts
// it, from the very file it judged: true with its bytes in `text` (none
// where there is no file) and, where given, its stamp in `stamp`; else
// false with the reason in `why` (also where it cannot be read).
bool read_settings_file(const QString &path, QByteArray &text, FileStamp *stamp, QString *why);

// A whole settings file: the entries are its sections, each a named group.
class QtbConfig : public QtbConfigGroup
{
public:
    explicit QtbConfig(const QString &file_name = QString());
    ~QtbConfig() override;

    // Naming another file forgets the warnings of the last read, and takes
    // that file as it is now as the one known.
    void set_file_name(const QString &file_name);
    const QString &file_name() const { return m_file_name; }
    // Line number the reader reached (counts from 1).
    int line_number() const { return m_line; }

    // Parses the file and appends its sections. The reader takes whatever it
    // can; what it has to skip, drop or cut is listed in warnings(), one text
    // "file:line: what" each. -1 when the file cannot be opened, else the
    // number of warnings (0 for a clean file).
    int read();
    // The same for a settings file that names programs to run, read only
    // where it may be trusted (read_settings_file()): -1 with the reason in
    // `why` where it is not, and the file is then forgotten (file_name()
    // empty), so that no write replaces it; a file that is not there reads
    // as empty.
    int read_trusted(QString *why);
    const std::vector<std::string> &warnings() const { return m_warnings; }
    // Writes every section through save_file: the old file is replaced only
    // once the new one is whole on the disc. -1 when it cannot be written,
    // and write_error() says why (with the name of a copy of the old bytes
    // where the save kept one).
    int write_file(const QString &path, const SaveCheck &check = SaveCheck());
    const QString &write_error() const { return m_write_error; }
    // Writes the file of file_name(); once it is written, the warnings of
    // the last read no longer describe it and are forgotten. With
    // `only_over_what_was_read`, a file that another took the name of since
    // it was last read, written or accepted here is not written over:
    // kSaveChangedOnDisk.
    int write(bool only_over_what_was_read = false);
    // Another program wrote the file since it was last read or written here
    // (or named, when it was neither): a write would replace its bytes.
    bool file_changed_on_disk() const;
    // Takes the file on disk as file_changed_on_disk() last saw it as the
    // one a write may replace (the user said to overwrite it); a link put
    // in the place of the file since it was read is replaced, never followed.
    void accept_file_on_disk() { m_file_stamp = m_file_stamp.accepting(m_seen_file_stamp); }
    // What the link that file_changed_on_disk() last saw in the place of the
    // file says, where the file was no link when read; else empty.
    QByteArray link_put_since_read() const { return m_file_stamp.link_put_since(m_seen_file_stamp); }

private:
    // Parses `text` as read() says.
    int parse(const QByteArray &text);

    QString m_file_name;
    FileStamp m_file_stamp;
    mutable FileStamp m_seen_file_stamp;
    int m_line = 1;
    std::vector<std::string> m_warnings;
    QString m_write_error;
};
